#include "app/payments/payments_controller.h"
#include "app/tutor/tutor_billing_controller.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "tests/billing/gated_documents.h"
#include "tests/cloud/documents/await_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using cloud::Value;
using cloud::ValueMap;
using test_support::await;
using test_support::drainEvents;

Q_DECLARE_METATYPE(cloud::ValueMap)

namespace {

const QString student = QStringLiteral("student");
const QString tutor = QStringLiteral("tutor");

Value at(qint64 seconds) { return Value(cloud::Timestamp(seconds, 0)); }

// Either role's billing controller over its repository, driven the same way so that the
// contract both share is tested once with a row per role.
class Subject {
public:
    Subject(const QString& role, cloud::Documents& documents)
        : paymentsRepository(documents)
        , tutorRepository(documents)
    {
        if (role == student)
            students = std::make_unique<PaymentsController>(paymentsRepository);
        else
            tutors = std::make_unique<TutorBillingController>(tutorRepository);
    }

    DataController& controller() const
    {
        return students ? static_cast<DataController&>(*students) : static_cast<DataController&>(*tutors);
    }
    QList<qint64> amounts() const
    {
        QList<qint64> list;
        if (students) {
            for (const StudentPayment& payment : students->payments())
                list.append(payment.amountTetri);
        } else {
            for (const TutorPayment& payment : tutors->payments())
                list.append(payment.amountTetri);
        }
        return list;
    }
    bool loading() const { return students ? students->loading() : tutors->loadingPayments(); }
    QString payerField() const { return students ? QStringLiteral("payerUid") : QStringLiteral("tutorUid"); }

private:
    PaymentsRepository paymentsRepository;
    TutorRepository tutorRepository;
    std::unique_ptr<PaymentsController> students;
    std::unique_ptr<TutorBillingController> tutors;
};

QStringList planIds(const QList<PaymentPlan>& plans)
{
    QStringList ids;
    for (const PaymentPlan& plan : plans)
        ids.append(plan.id);
    return ids;
}

}  // namespace

// The student's and the tutor's billing controllers over the embedded document store,
// behind a scripted layer where reads must fail or wait.
class TestBillingControllers : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder;
    std::unique_ptr<cloud::EmbeddedDocuments> store;
    std::unique_ptr<GatedDocuments> gated;

    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        await(store->collection(collection).doc(id).set(data));
    }
    void addRoles()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("student") << student;
        QTest::newRow("tutor") << tutor;
    }
    void putPlans()
    {
        put("payment_plans", "basic", {{"name", "Basic"}, {"isBasic", true}, {"active", true}, {"sortOrder", 1}});
        put("payment_plans", "pro", {{"name", "Pro"}, {"priceTetri", 4900}, {"active", true}, {"sortOrder", 2}});
        put("payment_plans", "old", {{"name", "Legacy"}, {"priceTetri", 2900}, {"sortOrder", 0}});
        put("payment_plans", "plus", {{"name", "Plus"}, {"priceTetri", 2900}, {"active", true}, {"sortOrder", -1}});
    }

private slots:
    void init()
    {
        folder.emplace();
        store = cloud::EmbeddedDocuments::open(folder->path());
        gated = std::make_unique<GatedDocuments>(*store);
    }
    void cleanup()
    {
        gated.reset();
        store.reset();
    }

    void listsOwnPaymentsNewestFirst_data() { addRoles(); }
    void listsOwnPaymentsNewestFirst()
    {
        QFETCH(QString, role);
        Subject subject(role, *gated);
        const QString field = subject.payerField();
        for (int i = 0; i < 52; ++i)
            put("payments", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                {{field, "u1"}, {"amountTetri", i}, {"createdAt", at(1700000000 + (i * 7) % 52)}});
        put("payments", "a-undated", {{field, "u1"}, {"amountTetri", 1000}});
        put("payments", "other", {{field, "u2"}, {"amountTetri", 2000}, {"createdAt", at(1800000000)}});

        QSignalSpy changed(&subject.controller(), &DataController::changed);
        subject.controller().start("u1");
        QCOMPARE(changed.count(), 0);
        QVERIFY(subject.loading());
        drainEvents();

        QVERIFY(!subject.loading());
        const QList<qint64> amounts = subject.amounts();
        QCOMPARE(amounts.size(), 50);
        QVERIFY(!amounts.contains(2000));
        // Newest first, and the one without a time last.
        QCOMPARE(amounts.last(), qint64(1000));
        QList<qint64> times;
        for (qint64 amount : amounts.mid(0, 49))
            times.append((amount * 7) % 52);
        QVERIFY(std::is_sorted(times.crbegin(), times.crend()));
    }

    void sameUidDoesNothingAndStopEmpties_data() { addRoles(); }
    void sameUidDoesNothingAndStopEmpties()
    {
        QFETCH(QString, role);
        putPlans();
        Subject subject(role, *gated);
        put("payments", "p1", {{subject.payerField(), "u1"}, {"amountTetri", 5}});
        subject.controller().start("u1");
        drainEvents();
        const int reads = gated->reads;
        QSignalSpy changed(&subject.controller(), &DataController::changed);

        subject.controller().start("u1");
        drainEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(gated->reads, reads);  // the plans are not read again
        QCOMPARE(subject.amounts(), QList<qint64>{5});

        subject.controller().stop();
        QCOMPARE(changed.count(), 1);
        QVERIFY(subject.amounts().isEmpty());
        QVERIFY(subject.loading());
        QVERIFY(!subject.controller().uid());
        subject.controller().stop();
        QCOMPARE(changed.count(), 1);

        // No delivery of the stopped round arrives, even for a write made now.
        put("payments", "p2", {{subject.payerField(), "u1"}, {"amountTetri", 6}});
        drainEvents();
        QCOMPARE(changed.count(), 1);

        // Stop, then start the same user: subscribed anew.
        subject.controller().start("u1");
        drainEvents();
        QCOMPARE(subject.amounts().size(), 2);
    }

    void switchingUserDropsTheOldRound_data() { addRoles(); }
    void switchingUserDropsTheOldRound()
    {
        QFETCH(QString, role);
        Subject subject(role, *gated);
        put("payments", "a", {{subject.payerField(), "u1"}, {"amountTetri", 1}});
        put("payments", "b", {{subject.payerField(), "u2"}, {"amountTetri", 2}});
        subject.controller().start("u1");
        subject.controller().start("u2");  // before u1's first snapshot was delivered
        drainEvents();
        QCOMPARE(subject.amounts(), QList<qint64>{2});
    }

    void currentPlan_data()
    {
        QTest::addColumn<ValueMap>("subscription");  // empty: no document
        QTest::addColumn<bool>("withBasic");
        QTest::addColumn<QString>("current");        // empty: none
        QTest::newRow("none, basic offered") << ValueMap() << true << "basic";
        QTest::newRow("none, no basic") << ValueMap() << false << "";
        QTest::newRow("subscribed") << ValueMap{{"planId", "pro"}} << true << "pro";
        QTest::newRow("inactive plan") << ValueMap{{"planId", "old"}} << true << "";
        QTest::newRow("unknown plan") << ValueMap{{"planId", "gone"}} << true << "";
    }
    void currentPlan()
    {
        QFETCH(ValueMap, subscription);
        QFETCH(bool, withBasic);
        QFETCH(QString, current);
        putPlans();
        if (!withBasic)
            put("payment_plans", "basic", {{"name", "Basic"}, {"isBasic", true}});
        if (!subscription.isEmpty())
            put("subscriptions", "t1", subscription);

        TutorRepository repository(*gated);
        TutorBillingController controller(repository);
        controller.start("t1");
        QVERIFY(!controller.currentPlan());
        drainEvents();

        QVERIFY(controller.subscriptionLoaded());
        QCOMPARE(controller.subscription().has_value(), !subscription.isEmpty());
        const QStringList offered = withBasic ? QStringList{"plus", "basic", "pro"} : QStringList{"plus", "pro"};
        QCOMPARE(planIds(controller.plans()), offered);
        const std::optional<PaymentPlan> plan = controller.currentPlan();
        QCOMPARE(plan ? plan->id : QString(), current);
    }

    void failedSourcesSettleEmpty()
    {
        putPlans();
        put("subscriptions", "t1", {{"planId", "pro"}});
        gated->failReads = true;
        gated->failDocumentListens = true;
        TutorRepository repository(*gated);
        TutorBillingController controller(repository);
        controller.start("t1");
        drainEvents();

        QVERIFY(controller.plans().isEmpty());
        QVERIFY(controller.subscriptionLoaded());
        QVERIFY(!controller.subscription());
        QVERIFY(!controller.currentPlan());
        QVERIFY(!controller.loadingPayments());
    }

    void latePlansAreDropped()
    {
        putPlans();
        TutorRepository repository(*gated);
        TutorBillingController controller(repository);
        gated->hold();
        controller.start("t1");
        drainEvents();
        QVERIFY(controller.subscriptionLoaded());
        QVERIFY(controller.plans().isEmpty());

        // A read that outlives a stop changes nothing.
        controller.stop();
        QSignalSpy changed(&controller, &DataController::changed);
        gated->release();
        drainEvents();
        QVERIFY(controller.plans().isEmpty());
        QCOMPARE(changed.count(), 0);

        // Nor does one that outlives a stop and a start for the same user: only the new
        // round's read lands.
        gated->hold();
        controller.start("t1");
        controller.stop();
        controller.start("t1");
        drainEvents();
        changed.clear();
        gated->release();
        drainEvents();
        QCOMPARE(planIds(controller.plans()), (QStringList{"plus", "basic", "pro"}));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBillingControllers)
#include "tst_billing_controllers.moc"
