/*
 * Checks how loosely typed documents become lessons and groups, and what is derived from their
 * fields, such as start and end times, sort order, counts and colours. Most tests are tables: a
 * row gives a stored value, fromDoc() or a reader is run on it, and the result is compared. Values
 * of the wrong type or out of range give a default instead of an error. A null Value in a table
 * stands for a key that is left out of the document. Nothing is shared between tests, so they can
 * run in any order.
 */
#include "app/groups/document_readers.h"
#include "app/groups/models.h"
#include "app/groups/timetable_lists.h"

#include <QtTest>
#include <limits>

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

const QString absent = QStringLiteral("<absent>");

GroupLesson lesson(const QString& date, const QString& time, const Value& duration = {},
                   const QString& status = QStringLiteral("scheduled"))
{
    ValueMap data{{"scheduledDate", date}, {"scheduledTime", time}, {"status", status}};
    // A null duration leaves the key out altogether, which is how the tests get a lesson without a
    // stored length.
    if (!duration.isNull())
        data.insert("duration", duration);
    return GroupLesson::fromDoc("l1", data);
}

QDateTime local(const QString& text)
{
    // The text must match the format exactly, with two-digit hours, or the result is an invalid
    // QDateTime. The time is local, like the lesson starts it is compared with.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The fields a table row names, as comparable values.
QVariant fieldOf(const StudentGroup& group, const QString& field)
{
    // Built once, on the first call, and kept for the later rows. A new field in the table below
    // needs an entry here as well.
    static const QHash<QString, std::function<QVariant(const StudentGroup&)>> fields = {
        {"name", [](const StudentGroup& g) { return QVariant(g.name); }},
        {"startDateTbd", [](const StudentGroup& g) { return QVariant(g.startDateTbd); }},
        {"totalPrice", [](const StudentGroup& g) { return QVariant(g.totalPrice); }},
        {"billingMode", [](const StudentGroup& g) { return QVariant(g.billingMode); }},
        {"paymentPeriod", [](const StudentGroup& g) { return QVariant(g.paymentPeriod); }},
        {"perLessonCount", [](const StudentGroup& g) { return QVariant(g.perLessonCount); }},
        {"perLessonAmount", [](const StudentGroup& g) { return QVariant(g.perLessonAmount); }},
        {"firstPaymentDate", [](const StudentGroup& g) { return QVariant(g.firstPaymentDate); }},
        {"hasFirstPaymentDate", [](const StudentGroup& g) { return QVariant(g.hasFirstPaymentDate); }},
        {"createdAt", [](const StudentGroup& g) { return QVariant(g.createdAt); }},
        {"enrolledUids", [](const StudentGroup& g) { return QVariant(g.enrolledUids); }},
    };
    // An unknown name gives an empty std::function, and calling that throws, so a misspelt field
    // cannot pass unnoticed.
    return fields.value(field)(group);
}

}  // namespace

// Makes Value known to Qt's meta-type system, which test columns and QFETCH rely on. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(cloud::Value)

// The lenient readers of lessons and groups and the values derived from them.
class TestTimetableModels : public QObject {
    Q_OBJECT

private slots:
    void integerReading_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << Value(qint64(7)) << qint64(7);
        // Guards against a detour through double, which cannot hold this number exactly and would
        // round it up to 2^63, one beyond the range.
        QTest::newRow("largest integer unchanged")
            << Value(std::numeric_limits<qint64>::max()) << std::numeric_limits<qint64>::max();
        QTest::newRow("half rounds up") << Value(45.5) << qint64(46);
        QTest::newRow("negative half rounds away from zero") << Value(-2.5) << qint64(-3);
        QTest::newRow("below half rounds down") << Value(2.49) << qint64(2);
        // Converting NaN or an infinity to an integer is undefined in C++, so these have to be
        // caught before the conversion.
        QTest::newRow("not a number") << Value(std::nan("")) << qint64(0);
        QTest::newRow("infinity") << Value(std::numeric_limits<double>::infinity()) << qint64(0);
        QTest::newRow("minus infinity") << Value(-std::numeric_limits<double>::infinity()) << qint64(0);
        // The largest qint64 is about 9.22e18. A value beyond it becomes 0 and is not clamped to
        // the limit.
        QTest::newRow("beyond 64 bits") << Value(9.3e18) << qint64(0);
        QTest::newRow("far beyond") << Value(-1e300) << qint64(0);
        // Text is not parsed and a boolean is not counted as 1: only numbers are read.
        QTest::newRow("numeric text") << Value("7") << qint64(0);
        QTest::newRow("boolean") << Value(true) << qint64(0);
        QTest::newRow("null") << Value() << qint64(0);
    }
    void integerReading()
    {
        QFETCH(Value, stored);
        QFETCH(qint64, expected);
        QCOMPARE(groups::_asInt(stored), expected);
    }

    void calendarDateCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leap day") << "2024-02-29" << true;
        QTest::newRow("leap day of a common year") << "2023-02-29" << false;
        // 1900 is divisible by 100 but not by 400, so it has no leap day, whereas 2000 has one.
        QTest::newRow("leap day of a century") << "1900-02-29" << false;
        QTest::newRow("leap day of 2000") << "2000-02-29" << true;
        QTest::newRow("31 April") << "2024-04-31" << false;
        QTest::newRow("month 0") << "2024-00-10" << false;
        QTest::newRow("month 13") << "2024-13-01" << false;
        QTest::newRow("day 0") << "2024-01-00" << false;
        // Month and day need two digits each, and nothing may follow them.
        QTest::newRow("unpadded month") << "2024-4-30" << false;
        QTest::newRow("trailing blank") << "2024-04-30 " << false;
        // These are Arabic-Indic digits spelling 2024-04-30. A Unicode digit test would accept
        // them; the check wants 0 to 9.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("٢٠٢٤-٠٤-٣٠") << false;
        QTest::newRow("empty") << "" << false;
    }
    void calendarDateCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(groups::_isValidCalendarDate(text), valid);
    }

    void lessonStart_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("start");  // empty: none
        // Unlike the calendar date check, the start of a lesson accepts numbers out of range and
        // carries the excess into the next larger unit. Only texts that do not split into whole
        // numbers, or have the wrong number of parts, give no start.
        QTest::newRow("hour without a leading zero") << "2024-05-06" << "9:05" << "2024-05-06 09:05";
        // February 2024 has 29 days, so day 30 is one day past its end: 1 March. In 2023 it has
        // 28, which makes it 2 March.
        QTest::newRow("30 February of a leap year") << "2024-02-30" << "10:00" << "2024-03-01 10:00";
        QTest::newRow("30 February of a common year") << "2023-02-30" << "10:00" << "2023-03-02 10:00";
        QTest::newRow("hour 24") << "2024-05-06" << "24:00" << "2024-05-07 00:00";
        // 75 minutes are one hour and 15 minutes, so 10:75 becomes 11:15.
        QTest::newRow("minute 75") << "2024-05-06" << "10:75" << "2024-05-06 11:15";
        QTest::newRow("month 13") << "2024-13-01" << "08:00" << "2025-01-01 08:00";
        // Day 0 is the day before the first, here the last of April.
        QTest::newRow("day 0") << "2024-05-00" << "10:00" << "2024-04-30 10:00";
        // Carrying works downwards too: one hour before midnight falls on the previous day.
        QTest::newRow("negative hour") << "2024-05-06" << "-1:00" << "2024-05-05 23:00";
        // A sign before a number is accepted, but a blank is not, as the row with a blank before
        // the hour shows.
        QTest::newRow("signed day") << "2024-05-+6" << "10:00" << "2024-05-06 10:00";
        QTest::newRow("time with seconds") << "2024-05-06" << "10:30:00" << "";
        QTest::newRow("date of two parts") << "2024-05" << "10:00" << "";
        QTest::newRow("missing date") << "" << "10:00" << "";
        QTest::newRow("part not a number") << "2024-05-0x" << "10:00" << "";
        QTest::newRow("blank before the hour") << "2024-05-06" << " 9:05" << "";
        // The number does not fit into an int and counts as unreadable; it is not cut down to some
        // other hour.
        QTest::newRow("hour beyond int") << "2024-05-06" << "99999999999:00" << "";
    }
    void lessonStart()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, start);
        const GroupLesson read = lesson(date, time);
        if (start.isEmpty()) {
            QVERIFY(!read.startsAt());
            QVERIFY(!read.endsAt());
            // Asked as of the year 2000, any lesson with a readable date from this table would
            // still lie ahead, so the answer can only come from the missing start.
            QVERIFY(!read.isUpcomingAt(local("2000-01-01 00:00")));
        } else {
            QCOMPARE(read.startsAt(), std::optional<QDateTime>(local(start)));
            const std::optional<GroupLesson::Times> times = read.times();
            QVERIFY(times);
            QCOMPARE(times->startDay, local(start).date());
            // startMinute counts from midnight of the day after carrying: 10:75 gives 11 * 60 + 15
            // = 675.
            QCOMPARE(times->startMinute, local(start).time().msecsSinceStartOfDay() / 60'000);
        }
    }

    // The times are kept with the lesson, yet follow its texts when they change; a copy
    // taken before keeps the times of its own texts.
    void timesFollowTheTexts()
    {
        GroupLesson read = lesson("2024-05-06", "10:00");
        QCOMPARE(read.startsAt(), std::optional<QDateTime>(local("2024-05-06 10:00")));
        // Copied after the times were first read, so a result already worked out may be copied
        // along. The changes below must not reach it.
        const GroupLesson copy = read;
        // The field is assigned directly, with no setter to announce the change, so times() has to
        // notice by itself that its text is different.
        read.scheduledTime = QStringLiteral("11:30");
        QCOMPARE(read.startsAt(), std::optional<QDateTime>(local("2024-05-06 11:30")));
        read.scheduledDate = QStringLiteral("2024-05-07");
        read.duration = 30;
        // 11:30 plus 30 minutes. Date and length both changed since the last reading, and both
        // must be taken into account.
        QCOMPARE(read.endsAt(), std::optional<QDateTime>(local("2024-05-07 12:00")));
        read.scheduledDate = QStringLiteral("tomorrow");
        // A text that is no date must give no times, not the last ones that were valid.
        QVERIFY(!read.times());
        QCOMPARE(copy.startsAt(), std::optional<QDateTime>(local("2024-05-06 10:00")));
    }

    void lessonEnd_data()
    {
        QTest::addColumn<Value>("duration");
        QTest::addColumn<int>("minutes");
        QTest::newRow("45") << Value(45) << 45;
        QTest::newRow("45.5 rounds to 46") << Value(45.5) << 46;
        // A length that is zero, negative, missing or not a number is replaced by 60 minutes, so a
        // lesson with a start always ends after it.
        QTest::newRow("zero") << Value(0) << 60;
        QTest::newRow("negative") << Value(-5) << 60;
        QTest::newRow("missing") << Value() << 60;
        QTest::newRow("text") << Value("90") << 60;
    }
    void lessonEnd()
    {
        QFETCH(Value, duration);
        QFETCH(int, minutes);
        const GroupLesson read = lesson("2024-05-06", "10:00", duration);
        QCOMPARE(read.endsAt(), std::optional<QDateTime>(local("2024-05-06 10:00").addSecs(minutes * 60)));
    }

    void liveAndUpcoming_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("minutesAfterStart");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("upcoming");
        // The lesson runs from 10:00 to 11:00. It is live from the start up to, but not including,
        // the end, and upcoming until that same end, so a running lesson is both.
        QTest::newRow("before the start") << "scheduled" << -1 << false << true;
        QTest::newRow("at the start") << "scheduled" << 0 << true << true;
        QTest::newRow("last minute") << "scheduled" << 59 << true << true;
        QTest::newRow("at the end") << "scheduled" << 60 << false << false;
        QTest::newRow("cancelled") << "cancelled" << 0 << false << false;
        // Half an hour before the start this would be upcoming if the capital letter were ignored.
        QTest::newRow("status is case-sensitive") << "Scheduled" << -30 << false << false;
    }
    void liveAndUpcoming()
    {
        QFETCH(QString, status);
        QFETCH(int, minutesAfterStart);
        QFETCH(bool, live);
        QFETCH(bool, upcoming);
        const GroupLesson read = lesson("2024-05-06", "10:00", Value(60), status);
        const QDateTime now = local("2024-05-06 10:00").addSecs(minutesAfterStart * 60);
        QCOMPARE(read.isLiveAt(now), live);
        QCOMPARE(read.isUpcomingAt(now), upcoming);
    }

    void lessonsSortByTextNotTime()
    {
        const QList<GroupLesson> sorted = sortedBySortKey(
            {lesson("2024-05-06", "9:05"), lesson("2024-05-06", "10:00"), lesson("2024-05-05", "23:00")});
        // The key is the date, a blank and the time as stored. "9:05" therefore sorts after
        // "10:00" on the same day, although it is earlier.
        QCOMPARE(sorted[0].sortKey(), QStringLiteral("2024-05-05 23:00"));
        QCOMPARE(sorted[1].sortKey(), QStringLiteral("2024-05-06 10:00"));
        QCOMPARE(sorted[2].sortKey(), QStringLiteral("2024-05-06 9:05"));
    }

    void lessonReadsItsKeysLeniently()
    {
        // Each key is read by itself: the number in title gives an empty text, 2.5 in seq is
        // rounded to 3, and neither spoils the other fields.
        const GroupLesson read = GroupLesson::fromDoc(
            "l7", {{"groupId", "g1"}, {"title", 5}, {"seq", 2.5}, {"colour", "teal"}, {"roomName", "room-7"}});
        QCOMPARE(read.id, QStringLiteral("l7"));
        QCOMPARE(read.groupId, QStringLiteral("g1"));
        QCOMPARE(read.title, QString());
        QCOMPARE(read.seq, qint64(3));
        QCOMPARE(read.color(), QColor(0x0B, 0xA5, 0x9C));
        QVERIFY(read.joinable());
        // A document without any keys still gives a lesson, just not one that can be joined.
        QVERIFY(!GroupLesson::fromDoc("l8", {}).joinable());
    }

    void groupField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Value>("stored");  // null: key absent
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char* name, const char* key, const Value& stored, const char* field,
                            const QVariant& expected) {
            // Wraps the plain C strings so that each value has exactly the type its column was
            // declared with.
            QTest::newRow(name) << QString(key) << stored << QString(field) << expected;
        };
        row("name of the wrong type", "name", Value(42), "name", QString());
        row("flag stored as text", "startDateTbd", Value("true"), "startDateTbd", false);
        row("price rounded", "totalPrice", Value(1999.5), "totalPrice", qint64(2000));
        // The count never falls below 1: a missing, zero or negative value gives 1. The amount
        // below may be 0, and a negative one is raised to that.
        row("per-lesson count missing", "perLessonCount", Value(), "perLessonCount", qint64(1));
        row("per-lesson count zero", "perLessonCount", Value(0), "perLessonCount", qint64(1));
        row("per-lesson count negative", "perLessonCount", Value(-3), "perLessonCount", qint64(1));
        row("per-lesson count kept", "perLessonCount", Value(4), "perLessonCount", qint64(4));
        row("per-lesson amount negative", "perLessonAmount", Value(-5), "perLessonAmount", qint64(0));
        row("per-lesson amount kept", "perLessonAmount", Value(1500), "perLessonAmount", qint64(1500));
        // A period that is not known, or not a text, becomes "w1".
        row("unknown period", "paymentPeriod", Value("m3"), "paymentPeriod", QString("w1"));
        row("known period", "paymentPeriod", Value("m2"), "paymentPeriod", QString("m2"));
        row("period not a text", "paymentPeriod", Value(2), "paymentPeriod", QString("w1"));
        row("billing mode kept", "billingMode", Value("perLessons"), "billingMode", QString("perLessons"));
        // Names are matched exactly, so a different capital letter already leads to the default
        // "total".
        row("billing mode is case-sensitive", "billingMode", Value("PerLessons"), "billingMode", QString("total"));
        row("billing mode missing", "billingMode", Value(), "billingMode", QString("total"));
        row("first payment on a missing day", "firstPaymentDate", Value("2023-02-29"), "firstPaymentDate", QString());
        // The key stored and the field read differ here: the flag is derived from the date, and a
        // day that does not exist counts as no date.
        row("no first payment date", "firstPaymentDate", Value("2023-02-29"), "hasFirstPaymentDate", false);
        row("first payment on a leap day", "firstPaymentDate", Value("2024-02-29"), "firstPaymentDate",
            QString("2024-02-29"));
        row("has first payment date", "firstPaymentDate", Value("2024-02-29"), "hasFirstPaymentDate", true);
        row("created as a plain number", "createdAt", Value(qint64(1'700'000'000'000)), "createdAt", qint64(0));
        // Milliseconds are cut off, not rounded: 999,999,999 nanoseconds give 999 ms, where
        // rounding would move on to the next second.
        row("created as a timestamp", "createdAt", Value(cloud::Timestamp(1'700'000'000, 999'999'999)), "createdAt",
            qint64(1'700'000'000'999));
        // The empty text, the number and the null are dropped, and the rest keep their order.
        row("uids keep non-empty texts", "enrolledUids", Value(ValueList{"s1", "", 3, Value(), "s2"}), "enrolledUids",
            QStringList{"s1", "s2"});
        row("uids not a list", "enrolledUids", Value("s1"), "enrolledUids", QStringList());
    }
    void groupField()
    {
        QFETCH(QString, key);
        QFETCH(Value, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        ValueMap data;
        if (!stored.isNull())
            data.insert(key, stored);
        QCOMPARE(fieldOf(StudentGroup::fromDoc("g1", data), field), expected);
    }

    void enrolledCount_data()
    {
        QTest::addColumn<Value>("enrolled");
        QTest::addColumn<qint64>("count");
        // Even the null entry counts, which makes three.
        QTest::newRow("enrolled list counts entries of any kind")
            << Value(ValueList{ValueMap{{"uid", "s1"}}, "s2", Value()}) << qint64(3);
        QTest::newRow("no enrolled list: the uids") << Value() << qint64(5);
        QTest::newRow("enrolled not a list: the uids") << Value(ValueMap{{"uid", "s1"}}) << qint64(5);
    }
    void enrolledCount()
    {
        QFETCH(Value, enrolled);
        QFETCH(qint64, count);
        // Five uids are present in each row, so a result of 3 or 5 tells which list the count came
        // from.
        ValueMap data{{"enrolledUids", ValueList{"s1", "s2", "s3", "s4", "s5"}}};
        if (!enrolled.isNull())
            data.insert("enrolled", enrolled);
        QCOMPARE(StudentGroup::fromDoc("g1", data).enrolledCount, count);
    }

    void slotsGiveTheLessonsPerWeekFallback_data()
    {
        QTest::addColumn<Value>("lessonsPerWeek");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("missing") << Value() << qint64(1);
        QTest::newRow("zero") << Value(0) << qint64(1);
        QTest::newRow("stored") << Value(3) << qint64(3);
    }
    void slotsGiveTheLessonsPerWeekFallback()
    {
        QFETCH(Value, lessonsPerWeek);
        QFETCH(qint64, expected);
        // Only the first entry becomes a slot: the second has an empty day and the third is a
        // text, not a map. With one slot kept, a missing or zero lessonsPerWeek falls back to 1.
        ValueMap data{{"slots", ValueList{ValueMap{{"day", "Mon"}, {"time", "10:00"}},
                                          ValueMap{{"day", ""}, {"time", "11:00"}}, "Tue 10:00"}}};
        if (!lessonsPerWeek.isNull())
            data.insert("lessonsPerWeek", lessonsPerWeek);
        const StudentGroup group = StudentGroup::fromDoc("g1", data);
        QCOMPARE(group.groupSlots.size(), 1);
        QCOMPARE(group.lessonsPerWeek, expected);
    }

    void installments()
    {
        const StudentGroup group = StudentGroup::fromDoc(
            "g1", {{"installmentDueDates", ValueList{"2024-06-01", 7, Value()}},
                   {"installmentDueOverrides", ValueMap{{"1", "2024-06-03"}, {"2", ""}, {"3", 5}}}});
        // Entries that are not texts become empty strings instead of being dropped, so each date
        // keeps its position in the list.
        QCOMPARE(group.installmentDueDates, (QStringList{"2024-06-01", "", ""}));
        // Overrides are found by key, not by position, so the empty and the non-text ones can
        // simply be left out.
        QCOMPARE(group.installmentDueOverrides, (QMap<QString, QString>{{"1", "2024-06-03"}}));

        // A text where a list is expected, or a list where a map is expected, gives an empty
        // result.
        const StudentGroup unlisted =
            StudentGroup::fromDoc("g2", {{"installmentDueDates", "2024-06-01"}, {"installmentDueOverrides", ValueList{}}});
        QVERIFY(unlisted.installmentDueDates.isEmpty());
        QVERIFY(unlisted.installmentDueOverrides.isEmpty());
    }

    void colours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::newRow("orange") << "orange" << "#fcb251";
        QTest::newRow("violet") << "violet" << "#7346ae";
        // Names are case-sensitive, so "Orange" gets the same default colour as an unknown or
        // empty name.
        QTest::newRow("capitalised name") << "Orange" << "#2d4dd5";
        QTest::newRow("empty name") << "" << "#2d4dd5";
        QTest::newRow("unknown name") << "pink" << "#2d4dd5";
    }
    void colours()
    {
        QFETCH(QString, name);
        QFETCH(QString, colour);
        QCOMPARE(colourFor(name).name(), colour);
        // name() gives only red, green and blue, so full opacity is checked separately.
        QCOMPARE(colourFor(name).alpha(), 255);
    }
};

QTEST_GUILESS_MAIN(TestTimetableModels)
#include "tst_timetable_models.moc"
