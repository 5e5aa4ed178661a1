#include "app/payments/money.h"
#include "app/payments/student_payment.h"
#include "app/tutor/tutor_billing_records.h"

#include <QtTest>
#include <limits>

using cloud::Value;
using cloud::ValueMap;

Q_DECLARE_METATYPE(cloud::Value)

namespace {

Value at(qint64 seconds, qint64 nanoseconds) { return Value(cloud::Timestamp(seconds, nanoseconds)); }

}  // namespace

// The lenient readers of payments, plans and subscriptions, and the money text.
class TestBillingRecords : public QObject {
    Q_OBJECT

private slots:
    void gelFromTetri_data()
    {
        QTest::addColumn<qint64>("tetri");
        QTest::addColumn<QString>("lari");
        QTest::newRow("whole") << qint64(2500) << "25";
        QTest::newRow("tens of tetri") << qint64(2550) << "25.5";
        QTest::newRow("single tetri") << qint64(2505) << "25.05";
        QTest::newRow("below one lari") << qint64(7) << "0.07";
        QTest::newRow("one ten") << qint64(120) << "1.2";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("no separators") << qint64(123456789) << "1234567.89";
        QTest::newRow("minus below one lari") << qint64(-5) << "-0.05";
        QTest::newRow("minus tens") << qint64(-50) << "-0.5";
        QTest::newRow("minus whole") << qint64(-2500) << "-25";
        QTest::newRow("minus mixed") << qint64(-2505) << "-25.05";
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
    }
    void gelFromTetri()
    {
        QFETCH(qint64, tetri);
        QFETCH(QString, lari);
        QCOMPARE(::gelFromTetri(tetri), lari);
    }

    void studentPaymentReadsLeniently()
    {
        const StudentPayment full = StudentPayment::fromDoc({{"groupId", "g1"},
                                                             {"installment", 2},
                                                             {"method", "card"},
                                                             {"wallet", "apple_pay"},
                                                             {"amountTetri", 1999.5},
                                                             {"status", "paid"},
                                                             {"createdAt", at(1700000000, 999999999)},
                                                             {"paidAt", at(1700000100, 0)}});
        QCOMPARE(full.groupId, QStringLiteral("g1"));
        QCOMPARE(full.installment, qint64(2));
        QCOMPARE(full.wallet, QStringLiteral("apple_pay"));
        QCOMPARE(full.amountTetri, qint64(2000));
        QCOMPARE(full.createdAt, qint64(1700000000999));
        QCOMPARE(full.paidAt, qint64(1700000100000));

        const StudentPayment odd = StudentPayment::fromDoc({{"groupId", 5},
                                                            {"installment", "2"},
                                                            {"wallet", "APPLE_PAY"},
                                                            {"amountTetri", std::numeric_limits<double>::quiet_NaN()},
                                                            {"createdAt", qint64(1700000000000)},
                                                            {"paidAt", Value()}});
        QCOMPARE(odd.groupId, QString());
        QCOMPARE(odd.installment, qint64(0));
        QCOMPARE(odd.wallet, QString());
        QCOMPARE(odd.amountTetri, qint64(0));
        QCOMPARE(odd.createdAt, qint64(0));  // a plain number is no timestamp
        QCOMPARE(odd.paidAt, qint64(0));
    }

    void planReadsLeniently()
    {
        const PaymentPlan plan = PaymentPlan::fromDoc("pro", {{"name", "Pro"},
                                                              {"priceTetri", 4900},
                                                              {"singleLessonsPerMonth", 10.4},
                                                              {"maxActiveGroups", -2.5},
                                                              {"maxTests", 0},
                                                              {"isBasic", "true"},
                                                              {"active", true},
                                                              {"sortOrder", 3}});
        QCOMPARE(plan.id, QStringLiteral("pro"));
        QCOMPARE(plan.name, QStringLiteral("Pro"));
        QCOMPARE(plan.singleLessonsPerMonth, qint64(10));
        QCOMPARE(plan.maxActiveGroups, qint64(-3));  // halves away from zero
        QCOMPARE(plan.maxTests, qint64(0));          // a stored 0 is kept, not defaulted
        QVERIFY(!plan.isBasic);
        QVERIFY(plan.active);

        QCOMPARE(PaymentPlan::fromDoc("a", {}).maxTests, qint64(2));
        QVERIFY(!PaymentPlan::fromDoc("a", {}).active);
        QCOMPARE(PaymentPlan::fromDoc("a", {{"maxTests", "9"}}).maxTests, qint64(2));
        QCOMPARE(PaymentPlan::fromDoc("a", {{"maxTests", std::numeric_limits<double>::infinity()}}).maxTests, qint64(2));
        QCOMPARE(PaymentPlan::fromDoc("a", {{"maxTests", 1e300}}).maxTests, qint64(2));
        QCOMPARE(PaymentPlan::fromDoc("a", {{"maxTests", 0.2}}).maxTests, qint64(0));
    }

    void subscriptionCard_data()
    {
        QTest::addColumn<Value>("card");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("brand");
        QTest::newRow("full") << Value(ValueMap{{"brand", "Visa"}, {"last4", "4242"}}) << true << "Visa";
        QTest::newRow("no brand") << Value(ValueMap{{"last4", "4242"}}) << true << "";
        QTest::newRow("empty last4") << Value(ValueMap{{"brand", "Visa"}, {"last4", ""}}) << false << "";
        QTest::newRow("numeric last4") << Value(ValueMap{{"last4", 4242}}) << false << "";
        QTest::newRow("not a map") << Value("Visa 4242") << false << "";
    }
    void subscriptionCard()
    {
        QFETCH(Value, card);
        QFETCH(bool, present);
        QFETCH(QString, brand);
        const TutorSubscription subscription =
            TutorSubscription::fromDoc({{"planId", "pro"}, {"currentPeriodEnd", at(1710000000, 5000000)}, {"card", card}});
        QCOMPARE(subscription.planId, QStringLiteral("pro"));
        QCOMPARE(subscription.currentPeriodEnd, qint64(1710000000005));
        QCOMPARE(subscription.card.has_value(), present);
        if (present) {
            QCOMPARE(subscription.card->brand, brand);
            QCOMPARE(subscription.card->last4, QStringLiteral("4242"));
        }
    }

    void tutorPaymentInstallment_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Value>("stored");
        QTest::addColumn<qint64>("installment");
        QTest::addColumn<bool>("groupInstallment");
        QTest::newRow("first, zero") << "group_first_installment" << Value(0) << qint64(1) << true;
        QTest::newRow("first, missing") << "group_first_installment" << Value() << qint64(1) << true;
        QTest::newRow("first, kept") << "group_first_installment" << Value(3) << qint64(3) << true;
        QTest::newRow("later, negative") << "group_installment" << Value(-4) << qint64(0) << true;
        QTest::newRow("manual") << "group_installment_manual" << Value(2.5) << qint64(3) << true;
        QTest::newRow("subscription") << "subscription" << Value(0) << qint64(0) << false;
    }
    void tutorPaymentInstallment()
    {
        QFETCH(QString, kind);
        QFETCH(Value, stored);
        QFETCH(qint64, installment);
        QFETCH(bool, groupInstallment);
        const TutorPayment payment = TutorPayment::fromDoc({{"kind", kind}, {"installment", stored}, {"wallet", "gpay"}});
        QCOMPARE(payment.installment, installment);
        QCOMPARE(payment.isGroupInstallment(), groupInstallment);
        QCOMPARE(payment.wallet, QString());
    }
};

QTEST_GUILESS_MAIN(TestBillingRecords)
#include "tst_billing_records.moc"
