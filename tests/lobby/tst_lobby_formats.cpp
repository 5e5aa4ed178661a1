#include "app/screens/home/lobby_format.h"
#include "tests/lobby/lobby_fixture.h"

#include <QtTest>

using namespace lobby;

class TestLobbyFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useEnglishTexts(); }

    void statusPill_data()
    {
        QTest::addColumn<GroupLesson>("lesson");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("joining");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");

        const QColor amber(0xD9A03A), green(0x2FBF5C), grey(0x8E9399);
        const GroupLesson at10 = lessonAt("2025-03-12", "10:00");
        QTest::newRow("joining wins") << at10 << "2025-03-12 10:10:00" << true << "Connecting…" << amber;
        QTest::newRow("live") << at10 << "2025-03-12 10:00:00" << false << "Live now" << green;
        QTest::newRow("30 s to go") << at10 << "2025-03-12 09:59:30" << false << "Starting soon" << amber;
        QTest::newRow("59 min 59 s to go")
            << at10 << "2025-03-12 09:00:01" << false << "Starts in 59 min" << amber;
        QTest::newRow("1 min to go") << at10 << "2025-03-12 09:59:00" << false << "Starts in 1 min" << amber;
        QTest::newRow("exactly an hour") << at10 << "2025-03-12 09:00:00" << false << "Starts Today at 10:00" << amber;
        QTest::newRow("next day") << at10 << "2025-03-11 08:00:00" << false << "Starts Tomorrow at 10:00" << amber;
        QTest::newRow("ended") << at10 << "2025-03-12 11:00:00" << false << "Ended" << grey;
        QTest::newRow("cancelled before its start")
            << lessonAt("2025-03-12", "10:00", 60, "cancelled") << "2025-03-12 09:59:30" << false << "Ended" << grey;
        QTest::newRow("unreadable start") << lessonAt("2025-03-12", "ten") << "2025-03-12 09:00:00" << false
                                          << "Scheduled" << grey;
        QTest::newRow("unreadable start, cancelled")
            << lessonAt("soon", "10:00", 60, "cancelled") << "2025-03-12 09:00:00" << false << "Scheduled" << grey;
    }
    void statusPill()
    {
        QFETCH(GroupLesson, lesson);
        QFETCH(QString, now);
        QFETCH(bool, joining);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        const StatusPill pill = _statusPill(lesson, localTime(now), joining);
        QCOMPARE(pill.text, text);
        QCOMPARE(pill.dot, dot);
    }

    void header_data()
    {
        QTest::addColumn<GroupLesson>("lesson");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("range");
        QTest::newRow("today") << lessonAt("2025-03-12", "9:05") << "Today" << "09:05 – 10:05";
        QTest::newRow("tomorrow, ends after midnight")
            << lessonAt("2025-03-13", "23:30") << "Tomorrow" << "23:30 – 00:30";
        QTest::newRow("later") << lessonAt("2025-03-17", "10:00", 0) << "Mon · Mar 17" << "10:00 – 11:00";
        QTest::newRow("past") << lessonAt("2025-03-11", "10:00") << "Tue · Mar 11" << "10:00 – 11:00";
        QTest::newRow("unreadable") << lessonAt("2025-03", "10:00") << "—" << "—";
    }
    void header()
    {
        QFETCH(GroupLesson, lesson);
        QFETCH(QString, day);
        QFETCH(QString, range);
        QCOMPARE(_dayLabel(lesson.startsAt(), localTime("2025-03-12 08:00:00")), day);
        QCOMPARE(_range(lesson), range);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("initial");
        QTest::newRow("three words: first two") << "nino  kapanadze\tjr" << "NK" << "N";
        QTest::newRow("one word") << " ana " << "A" << "A";
        QTest::newRow("blank") << "  " << "?" << "T";
        QTest::newRow("georgian") << "ნინო კაპანაძე" << "ᲜᲙ" << "Ნ";
        QTest::newRow("combining accent stays whole") << QStringLiteral("e\u0301mile zola") << "E\u0301Z"
                                                      << "E\u0301";
        QTest::newRow("emoji of several code points") << QStringLiteral("\U0001F469\u200D\U0001F3EB Nino")
                                                      << QStringLiteral("\U0001F469\u200D\U0001F3EBN")
                                                      << QStringLiteral("\U0001F469\u200D\U0001F3EB");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QFETCH(QString, initial);
        QCOMPARE(_initialsOf(name), initials);
        QCOMPARE(_initialOf(name), initial);
    }

    void meterCaption_data()
    {
        QTest::addColumn<bool>("micOn");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("noMeter");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<QString>("caption");
        const int probing = int(Access::probing), ready = int(Access::ready), blocked = int(Access::blocked);
        QTest::newRow("muted beats everything") << false << blocked << true << true << "Microphone muted";
        QTest::newRow("blocked") << true << blocked << false << false << "Microphone unavailable";
        QTest::newRow("probing") << true << probing << false << false << "Starting microphone…";
        QTest::newRow("no meter") << true << ready << true << true << "Microphone on";
        QTest::newRow("heard") << true << ready << false << true << "Sounds good";
        QTest::newRow("silent") << true << ready << false << false << "Say something…";
    }
    void meterCaption()
    {
        QFETCH(bool, micOn);
        QFETCH(int, access);
        QFETCH(bool, noMeter);
        QFETCH(bool, heard);
        QFETCH(QString, caption);
        QCOMPARE(_meterLabel({micOn, Access(access), noMeter, heard}), caption);
    }

    void permissionNote()
    {
        const Access blocked = Access::blocked, ready = Access::ready;
        QVERIFY(!_permissionNote(true, ready, true, ready));
        QCOMPARE(*_permissionNote(true, blocked, true, blocked), i18n::tr("lobby.noteBoth"));
        QCOMPARE(*_permissionNote(true, blocked, true, ready), i18n::tr("lobby.noteCam"));
        QCOMPARE(*_permissionNote(false, blocked, true, blocked), i18n::tr("lobby.noteMic"));
        // A device that is switched off needs no permission.
        QVERIFY(!_permissionNote(false, blocked, false, blocked));
        QCOMPARE(toString(Access::blocked), QStringLiteral("_Access.blocked"));
    }
};

QTEST_GUILESS_MAIN(TestLobbyFormats)
#include "tst_lobby_formats.moc"
