#include "app/screens/home/lobby_format.h"
#include "tests/lobby/lobby_fixture.h"

#include <QtTest>

// Run with TZ=Europe/Berlin: the nights of 30 March and 26 October 2025 are 23 and 25 hours
// long there, so counting days in 24-hour steps gives the wrong day next to them.
class TestLobbyDayLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useEnglishTexts();
        QCOMPARE(localTime("2025-03-30 12:00:00").offsetFromUtc(), 2 * 3600);
        QCOMPARE(localTime("2025-03-29 12:00:00").offsetFromUtc(), 3600);
    }

    void daysAcrossClockChanges_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<GroupLesson>("lesson");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("status");
        QTest::newRow("after the short night") << "2025-03-30 00:30:00" << lessonAt("2025-03-31", "00:15")
                                               << "Tomorrow" << "Starts Tomorrow at 00:15";
        QTest::newRow("over the short night") << "2025-03-29 01:00:00" << lessonAt("2025-03-31", "00:30")
                                              << "Mon · Mar 31" << "Starts Mon · Mar 31 at 00:30";
        QTest::newRow("after the long night") << "2025-10-26 00:10:00" << lessonAt("2025-10-27", "23:50")
                                              << "Tomorrow" << "Starts Tomorrow at 23:50";
        QTest::newRow("on the long night") << "2025-10-26 00:10:00" << lessonAt("2025-10-26", "23:50") << "Today"
                                           << "Starts Today at 23:50";
    }
    void daysAcrossClockChanges()
    {
        QFETCH(QString, now);
        QFETCH(GroupLesson, lesson);
        QFETCH(QString, day);
        QFETCH(QString, status);
        QCOMPARE(lobby::_dayLabel(lesson.startsAt(), localTime(now)), day);
        QCOMPARE(lobby::_statusPill(lesson, localTime(now), false).text, status);
    }
};

QTEST_GUILESS_MAIN(TestLobbyDayLabel)
#include "tst_lobby_day_label.moc"
