// Runs with TZ=Europe/Berlin: the calendar and its lessons on the days the clocks change
// (31 March and 27 October 2024), where a day is 23 or 25 hours long.
#include "app/screens/shell/calendar_grid_chip.h"
#include "app/screens/shell/calendar_grid_rules.h"
#include "app/screens/shell/calendar_page.h"
#include "tests/workspace/calendar_fixture.h"

#include <QSet>
#include <QtTest>

using namespace calendar_fixture;
using namespace calendar_page;
using namespace calendar_grids;

class TestCalendarDst : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useTranslations();
        // Guards the test itself: without the zone the cases below prove nothing.
        QCOMPARE(QDateTime(QDate(2024, 10, 27), QTime(0, 0)).secsTo(QDateTime(QDate(2024, 10, 28), QTime(0, 0))),
                 25 * 3600);
    }

    void monthWithLongDayHasEachDayOnce()
    {
        const QList<QDate> days = monthDays(QDate(2024, 10, 15), 0);
        QStringList keys;
        for (const QDate& day : days)
            keys << dateKey(day);
        QCOMPARE(keys.size(), 35);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 35);
        QCOMPARE(keys.first(), QStringLiteral("2024-09-30"));
        QCOMPARE(keys.last(), QStringLiteral("2024-11-03"));
        QVERIFY(keys.contains(QStringLiteral("2024-10-28")));
    }

    void weekAfterTheLongDayStartsOnMonday()
    {
        const QList<QDate> days = weekDays(QDate(2024, 10, 22), 1);
        QCOMPARE(dateKey(days.first()), QStringLiteral("2024-10-28"));
        QCOMPARE(weekTitle(days.first()), QStringLiteral("Oct 28 → Nov 3, 2024"));
        QCOMPARE(dateKey(weekDays(QDate(2024, 11, 5), -2).first()), QStringLiteral("2024-10-21"));
    }

    void dayAfterTheShortDayIsTomorrow()
    {
        const QDateTime now = at(QStringLiteral("2024-03-31 10:00"));
        const QList<GroupLesson> lessons{lesson({"a", "2024-04-01", "09:00"})};
        QCOMPARE(relativeDay(now.date(), QDate(2024, 4, 1)), QStringLiteral("Tomorrow"));
        QCOMPARE(summaryLine(lessons, nextUp(lessons, now), {}, true, now, 1, false),
                 QStringLiteral("1 lesson · 1 group · next tomorrow, 9:00 AM"));
        QCOMPARE(bannerLines(lessons.first(), {}, true, now, false).dateLine, QStringLiteral("Tomorrow · Mon, 1 Apr"));
    }

    void chipsOnTheLongDayFollowTheWallClock()
    {
        const QDateTime now = at(QStringLiteral("2024-10-27 08:00"));
        const QList<GroupLesson> lessons{lesson({"a", "2024-10-27", "10:00", 60}), lesson({"b", "2024-10-27", "23:30", 90})};
        const CalendarGridContent content =
            calendarGridContent(weekDays(now.date(), 0), {}, byDay(lessons), {}, now, {}, false);
        QCOMPARE(content.weekHours.first, 8);
        QCOMPARE(content.weekHours.last, 24);
        const QList<LessonChip> chips = content.chipsOf(QDate(2024, 10, 27));
        const QRectF column(0, 0, 100, 0);
        QCOMPARE(weekChipRect(column, *chips[0].span, 8), QRectF(4, 2 * 56, 92, 52));
        // Ends after midnight: drawn to the bottom of its day.
        QCOMPARE(weekChipRect(column, *chips[1].span, 8), QRectF(4, 15.5 * 56, 92, 24));
        // The end is an hour of elapsed time after the start.
        QCOMPARE(placeLesson(lessons[0], {}, at(QStringLiteral("2024-10-27 10:59")).toMSecsSinceEpoch()).state,
                 ChipState::other);
        QCOMPARE(placeLesson(lessons[0], {}, at(QStringLiteral("2024-10-27 11:00")).toMSecsSinceEpoch()).state,
                 ChipState::past);
    }

    // Clocks jump from 02:00 to 03:00 on 31 March 2024, so 02:30 names no instant: the
    // lesson starts an hour later on the wall clock, and keeps its place everywhere.
    void lessonInTheSpringGapMovesForwardByTheGap()
    {
        const GroupLesson gap = lesson({"gap", "2024-03-31", "02:30"});
        const std::optional<QDateTime> start = gap.startsAt();
        QVERIFY(start);
        QCOMPARE(start->toUTC(), QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC));
        QCOMPARE(start->time(), QTime(3, 30));

        const QDateTime now = at(QStringLiteral("2024-03-31 01:00"));
        const QList<GroupLesson> lessons{gap, lesson({"later", "2024-03-31", "09:00"})};
        QCOMPARE(nextUp(lessons, now)->id, QStringLiteral("gap"));
        QCOMPARE(placeLesson(gap, QStringLiteral("gap"), now.toMSecsSinceEpoch()).state, ChipState::nextUp);
        const CalendarGridContent content =
            calendarGridContent(weekDays(now.date(), 0), {}, byDay(lessons), {}, now, {}, false);
        QCOMPARE(content.chipsOf(QDate(2024, 3, 31)).size(), 2);
        QVERIFY(gap.isLiveAt(start->addSecs(59 * 60)));
        QVERIFY(!gap.isLiveAt(start->addSecs(60 * 60)));
    }

    // While the 03:00 lesson runs, the one written 02:30 (which sorts first but starts at
    // 03:30) is still to come: next-up and the join control point at the running one.
    void theRunningLessonStaysNextUpBeforeOneTheGapMoved()
    {
        const QList<GroupLesson> lessons{lesson({"gap", "2024-03-31", "02:30"}), lesson({"three", "2024-03-31", "03:00"})};
        QCOMPARE(nextUp(lessons, at(QStringLiteral("2024-03-31 03:10")))->id, QStringLiteral("three"));
        QCOMPARE(nextUp(lessons, at(QStringLiteral("2024-03-31 04:00")))->id, QStringLiteral("gap"));
    }

    // Clocks go back from 03:00 to 02:00 on 27 October 2024, so 02:30 happens twice: the
    // lesson always takes the first, whichever conversion the process did before.
    void lessonInTheRepeatedHourTakesTheEarlierInstant()
    {
        const GroupLesson repeated = lesson({"twice", "2024-10-27", "02:30"});
        const QDateTime first(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC);
        const QDateTime second = first.addSecs(3600);
        for (const QDateTime& convertedBefore : {second, first, second}) {
            QCOMPARE(convertedBefore.toLocalTime().time(), QTime(2, 30));
            QCOMPARE(repeated.startsAt()->toUTC(), first);
            QVERIFY(repeated.isLiveAt(first.addSecs(30 * 60).toLocalTime()));
            QVERIFY(!repeated.isLiveAt(second.addSecs(30 * 60).toLocalTime()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCalendarDst)
#include "tst_calendar_dst.moc"
