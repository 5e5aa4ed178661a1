#include "app/notifications/notifications_controller.h"
#include "app/screens/shell/notifications_popover.h"
#include "app/widgets/count_pill.h"
#include "app/widgets/hover_button.h"
#include "platform/i18n/translator.h"
#include "tests/cloud/documents/await_task.h"
#include "tests/notifications/notifications_stack.h"
#include "tests/support/english_at_fixed_time.h"

#include <QLabel>
#include <QtTest>

using cloud::Timestamp;
using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;
using test_support::drainEvents;

namespace {

const QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);

Timestamp ago(qint64 ms) { return Timestamp::fromMicroseconds((now.toMSecsSinceEpoch() - ms) * 1000); }

QList<HoverButton*> rowsOf(const NotificationsPopover& popover)
{
    return popover.findChildren<HoverButton*>(QStringLiteral("notificationRow"));
}

QString textOf(const QWidget* in, const QString& name)
{
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

void tap(QWidget* target)
{
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

}  // namespace

// The panel over a live controller on the embedded store, at a fixed "now".
class TestNotificationsPopover : public QObject, NotificationsStack {
    Q_OBJECT

    EnglishAtFixedTime fixedTime{now};

    void put(const QString& id, qint64 ageMs, const ValueList& readers = {}, const QString& title = "Title")
    {
        const ValueMap data{{"recipientUids", ValueList{"u1"}}, {"title", title}, {"body", "Body of " + id},
                            {"readUids", readers}, {"createdAt", ago(ageMs)}};
        await(documents->inner().collection("notifications").doc(id).set(data));
    }
    // Lets the store deliver and the panel drop the contents it replaced.
    static void settle()
    {
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private Q_SLOTS:
    void init() { build(); }
    void cleanup() { takeDown(); }

    void when_data()
    {
        constexpr qint64 minute = 60'000;
        constexpr qint64 hour = 60 * minute;
        constexpr qint64 day = 24 * hour;
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("number");
        QTest::newRow("30 s") << qint64(30'000) << "date.justNow" << "";
        QTest::newRow("in the future") << -5 * minute << "date.justNow" << "";
        QTest::newRow("90 s") << qint64(90'000) << "date.minAgo" << "1";
        QTest::newRow("59 min") << 59 * minute << "date.minAgo" << "59";
        QTest::newRow("60 min") << hour << "date.hoursAgo" << "1";
        QTest::newRow("23 h 59 min") << 24 * hour - minute << "date.hoursAgo" << "23";
        QTest::newRow("24 h") << day << "common.yesterday" << "";
        QTest::newRow("47 h") << 47 * hour << "common.yesterday" << "";
        QTest::newRow("48 h") << 2 * day << "date.daysAgo" << "2";
        QTest::newRow("6 days 23 h") << 7 * day - hour << "date.daysAgo" << "6";
        QTest::newRow("7 days") << 7 * day << "date.weeksAgo" << "1";
        QTest::newRow("13 days") << 13 * day << "date.weeksAgo" << "1";
        QTest::newRow("14 days") << 14 * day << "date.weeksAgo" << "2";
    }

    void when()
    {
        QFETCH(qint64, age);
        QFETCH(QString, key);
        QFETCH(QString, number);
        const QString expected = number.isEmpty() ? i18n::tr(key) : i18n::tr(key, {number});
        // A key without a text would show itself and match trivially.
        QVERIFY(!expected.startsWith(key));
        QCOMPARE(notifications_popover::_when(now.toMSecsSinceEpoch() - age), expected);
    }

    void aMissingTimeIsJustNow()
    {
        QCOMPARE(notifications_popover::_when(0), i18n::tr(QStringLiteral("date.justNow")));
        QCOMPARE(notifications_popover::_when(-1), i18n::tr(QStringLiteral("date.justNow")));
    }

    void emptyStateHasNoCountOrMarkAll()
    {
        controller->start("u1");
        NotificationsPopover popover(*controller);
        settle();
        QVERIFY(rowsOf(popover).isEmpty());
        QCOMPARE(textOf(&popover, "emptyTitle"), QStringLiteral("No notifications yet"));
        QVERIFY(!textOf(&popover, "emptyBody").isEmpty());
        QVERIFY(!popover.findChild<CountPill*>("newCount"));
        QVERIFY(!popover.findChild<HoverButton*>("markAll"));
    }

    void listsRowsWithUnreadMarks()
    {
        put("old", 3 * 60'000, {"u1"}, "<b>Read</b>");
        put("new", 30'000);
        put("mid", 2 * 3'600'000, {"someone"});
        controller->start("u1");
        NotificationsPopover popover(*controller);
        settle();

        const QList<HoverButton*> rows = rowsOf(popover);
        QStringList ids;
        for (HoverButton* row : rows)
            ids << row->property("notificationId").toString();
        QCOMPARE(ids, (QStringList{"new", "old", "mid"}));
        QVERIFY(rows[0]->targetBackground() != Qt::white);
        QCOMPARE(rows[1]->targetBackground(), QColor(Qt::white));
        QCOMPARE(rows[2]->targetBackground(), rows[0]->targetBackground());

        // Titles come from documents and are shown as they stand.
        auto* title = rows[1]->findChild<QLabel*>("title");
        QCOMPARE(title->text(), QStringLiteral("<b>Read</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(textOf(rows[2], "body"), QStringLiteral("Body of mid"));
        QCOMPARE(textOf(rows[2], "time"), QStringLiteral("2 h ago"));

        QCOMPARE(popover.findChild<CountPill*>("newCount")->text(), QStringLiteral("2 new"));
        QVERIFY(popover.findChild<HoverButton*>("markAll"));
        QVERIFY(popover.height() <= NotificationsPopover::maxHeight + 2 * NotificationsPopover::shadowMargin);
    }

    void aLongListScrollsWithinTheMaximumHeight()
    {
        for (int i = 0; i < 30; ++i)
            put(QStringLiteral("n%1").arg(i), i * 60'000);
        controller->start("u1");
        NotificationsPopover popover(*controller);
        settle();
        QCOMPARE(rowsOf(popover).size(), 30);
        QCOMPARE(popover.height(), NotificationsPopover::maxHeight + 2 * NotificationsPopover::shadowMargin);
    }

    void tappingRowsMarksThemRead()
    {
        put("unread", 60'000);
        put("read", 120'000, {"u1"});
        controller->start("u1");
        NotificationsPopover popover(*controller);
        popover.show();
        settle();

        tap(rowsOf(popover)[1]);  // the read one
        settle();
        QCOMPARE(documents->commits, 0);

        tap(rowsOf(popover)[0]);
        QTRY_COMPARE(controller->unreadCount(), 0);
        settle();
        QCOMPARE(documents->commits, 1);
        // With nothing unread the header shows only its title.
        QVERIFY(!popover.findChild<CountPill*>("newCount"));
        QVERIFY(!popover.findChild<HoverButton*>("markAll"));
        QCOMPARE(rowsOf(popover)[0]->targetBackground(), QColor(Qt::white));
    }

    void markAllWritesOncePerUnread()
    {
        for (int i = 0; i < 5; ++i)
            put(QStringLiteral("u%1").arg(i), i * 60'000);
        put("seen", 10 * 60'000, {"u1"});
        controller->start("u1");
        NotificationsPopover popover(*controller);
        popover.show();
        settle();
        QCOMPARE(popover.findChild<CountPill*>("newCount")->text(), QStringLiteral("5 new"));

        tap(popover.findChild<HoverButton*>("markAll"));
        QTRY_COMPARE(controller->unreadCount(), 0);
        QCOMPARE(documents->commits, 5);
    }
};

QTEST_MAIN(TestNotificationsPopover)
#include "tst_notifications_popover.moc"
