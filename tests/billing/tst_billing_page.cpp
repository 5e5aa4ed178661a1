#include "app/payments/payments_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/shell/billing_page.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/widgets/hover_button.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"
#include "tests/cloud/documents/await_task.h"
#include "tests/support/private_settings.h"

#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using cloud::Value;
using cloud::ValueMap;
using test_support::await;
using test_support::drainEvents;

namespace {

qint64 localMillis(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch();
}

Value localTimestamp(int year, int month, int day)
{
    return Value(cloud::Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(12, 0))));
}

QString textOf(const QWidget* parent, const QString& name)
{
    const auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

QString translated(const char* key) { return i18n::tr(QString::fromLatin1(key)); }

}  // namespace

// The billing page over real controllers on the embedded document store.
class TestBillingPage : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder;
    std::unique_ptr<cloud::EmbeddedDocuments> store;
    std::unique_ptr<PaymentsRepository> paymentsRepository;
    std::unique_ptr<TutorRepository> tutorRepository;
    std::unique_ptr<PaymentsController> payments;
    std::unique_ptr<TutorBillingController> billing;

    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        await(store->collection(collection).doc(id).set(data));
    }
    std::unique_ptr<BillingPage> page(bool tutor)
    {
        const auto names = [](const QString& id) { return id == QLatin1String("g1") ? QStringLiteral("Math A1") : QString(); };
        auto shown = std::make_unique<BillingPage>(tutor, names, *payments, *billing);
        shown->resize(1100, 800);
        return shown;
    }
    void putPlan(const QString& id, qint64 price, int order, bool basic = false)
    {
        put("payment_plans", id, {{"name", id}, {"priceTetri", price}, {"sortOrder", order}, {"active", true},
                                  {"isBasic", basic}});
    }
    QList<QWidget*> planCards(const BillingPage& shown) const
    {
        return shown.findChildren<QWidget*>(QStringLiteral("planCard"));
    }
    QWidget* planCard(const BillingPage& shown, const QString& id) const
    {
        for (QWidget* card : planCards(shown)) {
            if (card->property("planId").toString() == id)
                return card;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        usePrivateSettings();
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
    }
    void init()
    {
        i18n::Translator::instance().setLanguage(QStringLiteral("en"));
        folder.emplace();
        store = cloud::EmbeddedDocuments::open(folder->path());
        paymentsRepository = std::make_unique<PaymentsRepository>(*store);
        tutorRepository = std::make_unique<TutorRepository>(*store);
        payments = std::make_unique<PaymentsController>(*paymentsRepository);
        billing = std::make_unique<TutorBillingController>(*tutorRepository);
    }
    void cleanup()
    {
        platform::setUrlOpener({});
        billing.reset();
        payments.reset();
        store.reset();
    }

    void date_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<QString>("text");
        QTest::newRow("english") << "en" << localMillis(2025, 3, 5) << "Mar 05, 2025";
        QTest::newRow("georgian") << "ka" << localMillis(2025, 3, 5) << "05 {mar}, 2025";
        QTest::newRow("none") << "en" << qint64(0) << "—";
        QTest::newRow("before the epoch") << "en" << qint64(-86400000) << "—";
    }
    void date()
    {
        QFETCH(QString, language);
        QFETCH(qint64, millis);
        QFETCH(QString, text);
        i18n::Translator::instance().setLanguage(language);
        const QString march = i18n::tr("date.moShort.mar");
        QVERIFY(!march.startsWith(QLatin1String("date.")));
        QCOMPARE(BillingPage::_date(millis), text.replace(QLatin1String("{mar}"), march));
    }

    void studentSeesSpinnerThenEmptyHistory()
    {
        put("payments", "pending", {{"payerUid", "s1"}, {"status", "pending"}, {"amountTetri", 100}});
        payments->start("s1");
        const auto shown = page(false);
        QVERIFY(shown->findChild<QWidget*>("historySpinner"));
        QVERIFY(!shown->findChild<QWidget*>("noPayments"));

        drainEvents();
        QVERIFY(!shown->findChild<QWidget*>("historySpinner"));
        QCOMPARE(textOf(shown.get(), "noPayments"), translated("payments.noPayments"));
        QVERIFY(shown->findChildren<QWidget*>("historyRow").isEmpty());
    }

    void studentHistoryRows()
    {
        put("payments", "a", {{"payerUid", "s1"}, {"status", "paid"}, {"groupId", "g1"}, {"installment", 2},
                              {"method", "card"}, {"amountTetri", 2505}, {"createdAt", localTimestamp(2025, 1, 2)},
                              {"paidAt", localTimestamp(2025, 1, 3)}});
        put("payments", "b", {{"payerUid", "s1"}, {"status", "failed"}, {"groupId", "gone"}, {"method", "cash"},
                              {"wallet", "apple_pay"}, {"amountTetri", 120}, {"createdAt", localTimestamp(2025, 2, 1)}});
        put("payments", "c", {{"payerUid", "s1"}, {"status", "refunded"}, {"createdAt", localTimestamp(2025, 3, 1)}});
        put("payments", "d", {{"payerUid", "s1"}, {"status", "paid"}, {"groupId", "gone"}, {"installment", 1},
                              {"method", "manual"}});
        payments->start("s1");
        drainEvents();
        const auto shown = page(false);

        const QList<QWidget*> rows = shown->findChildren<QWidget*>("historyRow");
        QCOMPARE(rows.size(), 3);
        // Newest first; the refunded payment is not listed; an undated one comes last.
        QCOMPARE(textOf(rows[0], "date"), QStringLiteral("Feb 01, 2025"));
        QCOMPARE(textOf(rows[0], "description"), translated("payments.groupPayment"));
        QCOMPARE(textOf(rows[0], "method"), QStringLiteral("Apple Pay"));
        QCOMPARE(textOf(rows[0], "statusChip"), translated("payments.failed"));
        QCOMPARE(textOf(rows[0], "amount"), QStringLiteral("₾1.2"));

        QCOMPARE(textOf(rows[1], "date"), QStringLiteral("Jan 03, 2025"));  // paid, not created
        QCOMPARE(textOf(rows[1], "description"), "Math A1 · " + i18n::tr("shell.installmentN", {QStringLiteral("2")}));
        QCOMPARE(textOf(rows[1], "method"), translated("shell.methodCard"));
        QCOMPARE(textOf(rows[1], "statusChip"), translated("payments.paid"));
        QCOMPARE(textOf(rows[1], "amount"), QStringLiteral("₾25.05"));

        QCOMPARE(textOf(rows[2], "date"), QStringLiteral("—"));
        QCOMPARE(textOf(rows[2], "description"),
                 translated("payments.groupPayment") + " · " + i18n::tr("shell.installmentN", {QStringLiteral("1")}));
        QCOMPARE(textOf(rows[2], "method"), translated("shell.methodManual"));

        // The page follows its controller.
        put("payments", "a", {{"payerUid", "s1"}, {"status", "pending"}});
        drainEvents();
        QCOMPARE(shown->findChildren<QWidget*>("historyRow").size(), 2);
    }

    void planGridColumns_data()
    {
        QTest::addColumn<int>("plans");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("one") << 1 << 1 << 1;
        QTest::newRow("four") << 4 << 4 << 1;
        QTest::newRow("six") << 6 << 4 << 2;
    }
    void planGridColumns()
    {
        QFETCH(int, plans);
        QFETCH(int, columns);
        QFETCH(int, rows);
        for (int i = 0; i < plans; ++i)
            putPlan(QStringLiteral("p%1").arg(i), 1000 * i, i);
        billing->start("t1");
        drainEvents();
        const auto shown = page(true);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

        const QList<QWidget*> cards = planCards(*shown);
        QCOMPARE(cards.size(), plans);
        QSet<int> lefts, tops;
        for (const QWidget* card : cards) {
            lefts.insert(card->x());
            tops.insert(card->y());
        }
        QCOMPARE(lefts.size(), columns);
        QCOMPARE(tops.size(), rows);
        // The cards of a row share the width equally.
        const int width = cards.first()->width();
        for (const QWidget* card : cards)
            QVERIFY(qAbs(card->width() - width) <= 1);
        if (plans == 1)
            QVERIFY(width > shown->findChild<QWidget*>("planGrid")->width() - 2);
    }

    // The page at the width the smallest window leaves it (880 less the sidebar).
    void narrowPageShowsWholeCardsWithPricesInLine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Georgian") << "ka";
    }
    void narrowPageShowsWholeCardsWithPricesInLine()
    {
        QFETCH(QString, language);
        i18n::Translator::instance().setLanguage(language);
        const auto plan = [this](const QString& id, const QString& description, qint64 price, int order) {
            put("payment_plans", id, {{"name", id}, {"description", description}, {"priceTetri", price},
                                      {"sortOrder", order}, {"active", true}, {"isBasic", price == 0}});
        };
        plan("Basic", "Free.", 0, 0);
        plan("Plus", "More groups and tests.", 2900, 1);
        plan("Pro", "For tutors who teach several groups every week and want every tool the service offers.", 5900, 2);
        put("payments", "sub", {{"tutorUid", "t1"}, {"status", "paid"}, {"kind", "subscription"}, {"method", "card"},
                                {"amountTetri", 5900}, {"createdAt", localTimestamp(2025, 3, 5)}});
        billing->start("t1");
        drainEvents();
        const auto shown = page(true);
        shown->resize(632, 800);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

        // Cards side by side have their prices on one line; no card reaches past the page.
        const auto pricesInLine = [&shown] {
            QHash<int, QSet<int>> priceTopsByRow;
            for (QWidget* card : shown->findChildren<QWidget*>(QStringLiteral("planCard"))) {
                const QWidget* price = card->findChild<QWidget*>(QStringLiteral("planPrice"));
                priceTopsByRow[card->y()].insert(price->mapTo(shown.get(), QPoint(0, 0)).y());
            }
            return std::all_of(priceTopsByRow.cbegin(), priceTopsByRow.cend(),
                               [](const QSet<int>& tops) { return tops.size() == 1; });
        };
        QTRY_VERIFY(pricesInLine());
        for (QWidget* card : shown->findChildren<QWidget*>(QStringLiteral("planCard")))
            QVERIFY(card->mapTo(shown.get(), QPoint(card->width(), 0)).x() <= shown->width());
        const QWidget* description = shown->findChild<QWidget*>(QStringLiteral("historyRow"))
                                         ->findChild<QWidget*>(QStringLiteral("description"));
        QVERIFY2(description->width() >= 150, qPrintable(QString::number(description->width())));
        QVERIFY(description->mapTo(shown.get(), QPoint(description->width(), 0)).x() <= shown->width());
    }

    void noPlansNoGrid()
    {
        billing->start("t1");
        drainEvents();
        const auto shown = page(true);
        QVERIFY(!shown->findChild<QWidget*>("planGrid"));
        QCOMPARE(textOf(shown.get(), "historySubtitle"), i18n::tr("shell.planLabel", {QStringLiteral("Basic")}));
    }

    void tutorWithoutSubscriptionIsOnTheBasicPlan()
    {
        putPlan("free", 0, 1, true);
        putPlan("cheap", 0, 2);
        putPlan("pro", 4900, 3);
        put("payments", "sub", {{"tutorUid", "t1"}, {"status", "paid"}, {"kind", "subscription"},
                                {"groupId", "g1"}, {"amountTetri", 4900}, {"createdAt", localTimestamp(2025, 1, 1)}});
        put("payments", "inst", {{"tutorUid", "t1"}, {"status", "paid"}, {"kind", "group_first_installment"},
                                 {"groupId", "g1"}, {"amountTetri", 3000}, {"createdAt", localTimestamp(2024, 12, 1)}});
        QList<QUrl> opened;
        platform::setUrlOpener([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        platform::Settings::instance().set(QStringLiteral("siteOrigin"), QStringLiteral("https://mivora.example"));
        billing->start("t1");
        drainEvents();
        const auto shown = page(true);

        QWidget* basic = planCard(*shown, "free");
        QVERIFY(basic->property("current").toBool());
        QCOMPARE(textOf(basic, "planTag"), translated("shell.current"));
        QVERIFY(basic->findChild<QWidget*>("currentPlanCta"));
        QVERIFY(!basic->findChild<HoverButton*>("managePlan"));

        QWidget* cheap = planCard(*shown, "cheap");
        QCOMPARE(textOf(cheap, "planTag"), translated("shell.free"));
        QVERIFY(!cheap->findChild<HoverButton*>("managePlan")->property("upgrade").toBool());
        QCOMPARE(textOf(cheap, "planPrice"), "₾0" + translated("shell.perMo"));

        QWidget* pro = planCard(*shown, "pro");
        QVERIFY(!pro->findChild<QWidget*>("planTag"));
        auto* manage = pro->findChild<HoverButton*>("managePlan");
        QVERIFY(manage->property("upgrade").toBool());
        QTest::mouseClick(manage, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl("https://mivora.example/tutor/billing")});
        QVERIFY(!SnackBar::current(manage->window()));
        // Where nothing opens the page, the user is told.
        platform::setUrlOpener([](const QUrl&) { return false; });
        QTest::mouseClick(manage, Qt::LeftButton);
        QVERIFY(SnackBar::current(manage->window()));
        QCOMPARE(SnackBar::current(manage->window())->text(), i18n::tr("shell.managePlanFailed"));

        QCOMPARE(textOf(shown.get(), "historySubtitle"), i18n::tr("shell.planLabel", {QStringLiteral("free")}));
        const QList<QWidget*> rows = shown->findChildren<QWidget*>("historyRow");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(textOf(rows[0], "description"), translated("shell.subCharge"));
        QCOMPARE(textOf(rows[1], "description"),
                 "Math A1 · " + i18n::tr("shell.installmentN", {QStringLiteral("1")}));
    }

    void subscriptionSummary()
    {
        putPlan("basic", 0, 1, true);
        putPlan("plus", 2900, 2);
        putPlan("pro", 4900, 3);
        put("subscriptions", "t1", {{"planId", "plus"}, {"currentPeriodEnd", localTimestamp(2025, 4, 9)},
                                    {"card", ValueMap{{"last4", "4242"}}}});
        billing->start("t1");
        drainEvents();
        const auto shown = page(true);

        QCOMPARE(textOf(shown.get(), "historySubtitle"),
                 i18n::tr("shell.planLabel", {QStringLiteral("plus")}) + " · " + translated("shell.methodCard")
                     + " •••• 4242 · " + i18n::tr("shell.nextCharge", {QStringLiteral("Apr 09, 2025")}));
        QVERIFY(planCard(*shown, "plus")->property("current").toBool());
        // Cheaper than the current plan: pale; dearer: blue.
        QVERIFY(!planCard(*shown, "basic")->findChild<HoverButton*>("managePlan")->property("upgrade").toBool());
        QVERIFY(planCard(*shown, "pro")->findChild<HoverButton*>("managePlan")->property("upgrade").toBool());

        // A subscription to a plan no longer offered: no plan part, no card marked current.
        put("subscriptions", "t1", {{"planId", "legacy"}});
        drainEvents();
        QCOMPARE(textOf(shown.get(), "historySubtitle"), QString());
        for (QWidget* card : planCards(*shown))
            QVERIFY(!card->property("current").toBool());
    }
};

QTEST_MAIN(TestBillingPage)
#include "tst_billing_page.moc"
