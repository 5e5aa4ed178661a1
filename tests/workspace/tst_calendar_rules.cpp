#include "app/groups/group_colours.h"
#include "app/screens/shell/calendar_grid_chip.h"
#include "app/screens/shell/calendar_grid_rules.h"
#include "app/screens/shell/calendar_page.h"
#include "tests/workspace/calendar_fixture.h"

#include <QtTest>

using namespace calendar_fixture;
using namespace calendar_page;
using namespace calendar_grids;

namespace {

// A Wednesday morning.
const QDateTime now = at(QStringLiteral("2024-05-15 10:00"));

QStringList keysOf(const QList<QDate>& days)
{
    QStringList keys;
    for (const QDate& day : days)
        keys.append(dateKey(day));
    return keys;
}

}  // namespace

Q_DECLARE_METATYPE(GroupLesson)
Q_DECLARE_METATYPE(QList<GroupLesson>)

class TestCalendarRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTranslations(); }
    void cleanup() { useLanguage(QStringLiteral("en")); }

    void nextUp_data()
    {
        QTest::addColumn<QList<GroupLesson>>("lessons");
        QTest::addColumn<QString>("expected");
        const GroupLesson ended = lesson({"ended", "2024-05-15", "08:00"});
        const GroupLesson running = lesson({"running", "2024-05-15", "09:30"});
        const GroupLesson later = lesson({"later", "2024-05-20", "18:00"});
        QTest::newRow("a running lesson stays next-up") << QList{ended, running, later} << "running";
        QTest::newRow("ends exactly now") << QList{lesson({"edge", "2024-05-15", "09:00"}), later} << "later";
        QTest::newRow("other statuses never") << QList{lesson({"done", "2024-05-16", "09:00", 60, "completed"}),
                                                       lesson({"off", "2024-05-17", "09:00", 60, "cancelled"}), later}
                                              << "later";
        QTest::newRow("time that does not parse") << QList{lesson({"bad", "2024-05-16", "9h"}), later} << "later";
        QTest::newRow("nothing ahead") << QList{ended} << "";
    }
    void nextUp()
    {
        QFETCH(QList<GroupLesson>, lessons);
        QFETCH(QString, expected);
        const std::optional<GroupLesson> next = calendar_page::nextUp(lessons, now);
        QCOMPARE(next ? next->id : QString(), expected);
    }

    void summary_data()
    {
        QTest::addColumn<QList<GroupLesson>>("lessons");
        QTest::addColumn<bool>("isTutor");
        QTest::addColumn<int>("monthOffset");
        QTest::addColumn<QString>("expected");
        // May: two scheduled, one completed (still counted), one cancelled and one whose
        // time does not parse (neither counted); June: one.
        const QList<GroupLesson> month{
            lesson({"a", "2024-05-02", "09:00", 60, "completed", "g1"}),
            lesson({"b", "2024-05-15", "18:00", 60, "scheduled", "g2"}),
            lesson({"c", "2024-05-15", "19:00", 60, "cancelled", "g3"}),
            lesson({"d", "2024-05-16", "later", 60, "scheduled", "g3"}),
            lesson({"e", "2024-05-20", "09:05", 60, "scheduled", "g2"}),
            lesson({"f", "2024-06-03", "09:00", 60, "scheduled", "g4"}),
        };
        QTest::newRow("student") << month << false << 0 << "3 lessons · 1 tutor · next today, 6:00 PM";
        QTest::newRow("tutor") << month << true << 0 << "3 lessons · 2 groups · next today, 6:00 PM";
        QTest::newRow("next month") << month << true << 1 << "1 lesson · 1 group · next today, 6:00 PM";
        QTest::newRow("next month's tutor from the meta") << month << false << 1
                                                           << "1 lesson · 1 tutor · next today, 6:00 PM";
        QTest::newRow("no lessons") << QList<GroupLesson>{} << false << 0 << "No lessons this month";
        QTest::newRow("only cancelled") << QList{lesson({"c", "2024-05-15", "19:00", 60, "cancelled"})} << false << 0
                                        << "No lessons this month";
        QTest::newRow("nothing ahead") << QList{lesson({"a", "2024-05-02", "09:00", 60, "completed"})} << true << 0
                                       << "1 lesson · 1 group";
    }
    void summary()
    {
        QFETCH(QList<GroupLesson>, lessons);
        QFETCH(bool, isTutor);
        QFETCH(int, monthOffset);
        QFETCH(QString, expected);
        // g1's meta names no tutor, which counts as none even though its lesson names one;
        // g2 has no meta, so its lesson's tutor counts.
        CalendarGroupMetaMap meta{{"g1", {"One", Qt::red, "A1", "", 4}}, {"g3", {"Three", Qt::blue, "", "Eka", 2}},
                                  {"g4", {"Four", Qt::green, "", "Eka", 1}}};
        QCOMPARE(summaryLine(lessons, calendar_page::nextUp(lessons, now), meta, isTutor, now, monthOffset, false),
                 expected);
    }

    void timeFormats_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ka");
        QTest::addColumn<QString>("shown");
        QTest::newRow("morning") << "08:30" << false << "8:30 AM";
        QTest::newRow("noon") << "12:05" << false << "12:05 PM";
        QTest::newRow("after midnight") << "00:15" << false << "12:15 AM";
        QTest::newRow("evening") << "18:00" << false << "6:00 PM";
        QTest::newRow("leading zero") << "07:05" << false << "7:05 AM";
        QTest::newRow("no minutes") << "9" << false << "9:00 AM";
        QTest::newRow("hour not a number") << "xx:10" << false << "12:10 AM";
        QTest::newRow("georgian evening") << "18:00" << true << "18:00";
        QTest::newRow("georgian as stored") << "07:05" << true << "07:05";
    }
    void timeFormats()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ka);
        QFETCH(QString, shown);
        QCOMPARE(fmtTime(stored, ka), shown);
    }

    void bannerLines_data()
    {
        QTest::addColumn<GroupLesson>("next");
        QTest::addColumn<bool>("isTutor");
        QTest::addColumn<bool>("ka");
        QTest::addColumn<QStringList>("expected");  // date line, clock, meridiem, meta
        QTest::newRow("running, tutor") << lesson({"r", "2024-05-15", "09:30", 90, "scheduled", "g1"}) << true << false
                                        << QStringList{"Today · Wed, 15 May", "9:30", "AM", "90 min · 4 students · A1"};
        QTest::newRow("tomorrow, student") << lesson({"t", "2024-05-16", "18:00", 0, "scheduled", "g2"}) << false
                                           << false << QStringList{"Tomorrow · Thu, 16 May", "6:00", "PM", "60 min · Nino"};
        QTest::newRow("weeks away, tutor without meta")
            << lesson({"w", "2024-06-05", "18:00", 45, "scheduled", "g2"}) << true << false
            << QStringList{"Wed, 5 Jun", "6:00", "PM", "45 min · 0 students"};
        QTest::newRow("meta without tutor name") << lesson({"m", "2024-05-20", "08:00", 60, "scheduled", "g1"})
                                                 << false << false
                                                 << QStringList{"Mon, 20 May", "8:00", "AM", "60 min · Nino · A1"};
        QTest::newRow("georgian time stays whole") << lesson({"k", "2024-05-20", "18:00", 60, "scheduled", "g3"})
                                                   << false << true
                                                   << QStringList{"Mon, 20 May", "18:00", "", "60 min · Eka"};
    }
    void bannerLines()
    {
        QFETCH(GroupLesson, next);
        QFETCH(bool, isTutor);
        QFETCH(bool, ka);
        QFETCH(QStringList, expected);
        const CalendarGroupMetaMap meta{{"g1", {"One", Qt::red, "A1", "", 4}}, {"g3", {"Three", Qt::blue, "", "Eka", 2}}};
        const BannerLines lines = calendar_page::bannerLines(next, meta, isTutor, now, ka);
        QCOMPARE((QStringList{lines.dateLine, lines.clock, lines.meridiem, lines.meta}), expected);
        QCOMPARE(lines.title, next.title);
    }

    void visibleDays_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("monthOffset");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("back from January into December")
            << QDate(2025, 1, 10) << -1 << "2024-11-25" << "2025-01-05";
        QTest::newRow("a February of four whole weeks") << QDate(2021, 2, 10) << 0 << "2021-02-01" << "2021-02-28";
        QTest::newRow("forward across the year") << QDate(2024, 11, 3) << 2 << "2024-12-30" << "2025-02-02";
    }
    void visibleDays()
    {
        QFETCH(QDate, today);
        QFETCH(int, monthOffset);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QList<QDate> days = monthDays(today, monthOffset);
        QCOMPARE(dateKey(days.first()), first);
        QCOMPARE(dateKey(days.last()), last);
        QCOMPARE(days.size() % 7, 0);
        QCOMPARE(days.first().dayOfWeek(), 1);
        QCOMPARE(days.first().daysTo(days.last()) + 1, days.size());
    }

    void titles()
    {
        QCOMPARE(weekTitle(QDate(2025, 12, 29)), QStringLiteral("Dec 29 → Jan 4, 2026"));
        QCOMPARE(keysOf(weekDays(QDate(2025, 12, 31), 0)).first(), QStringLiteral("2025-12-29"));
        QCOMPARE(monthTitle(shownMonth(QDate(2025, 1, 10), -1)), QStringLiteral("December 2024"));
        useLanguage(QStringLiteral("ka"));
        QCOMPARE(monthTitle(QDate(2024, 5, 1)), QStringLiteral("მაისი 2024"));
        QCOMPARE(relativeDay(QDate(2024, 5, 15), QDate(2024, 5, 16)), QStringLiteral("ხვალ"));
    }

    void dayGrouping()
    {
        const LessonsByDay days = byDay({lesson({"late", "2024-05-15", "18:00"}), lesson({"odd", "2024-05-15", "9:05"}),
                                         lesson({"early", "2024-05-15", "08:00"}),
                                         lesson({"off", "2024-05-15", "07:00", 60, "cancelled"}),
                                         lesson({"bad", "2024-05-16", "later"})});
        QStringList order;
        for (const GroupLesson& each : days.value("2024-05-15"))
            order << each.id;
        // Time texts compare as texts, so an unpadded hour sorts last.
        QCOMPARE(order, (QStringList{"early", "late", "odd"}));
        // A lesson without a start is still listed under its stored date.
        QCOMPARE(days.value("2024-05-16").size(), 1);
    }

    void legend()
    {
        const QList<QDate> days = monthDays(QDate(2024, 5, 15), 0);  // 29 April to 2 June
        const LessonsByDay lessons = byDay({
            lesson({"1", "2024-05-03", "09:00", 60, "scheduled", "g2"}),
            lesson({"2", "2024-05-03", "08:00", 60, "cancelled", "g5"}),
            lesson({"3", "2024-04-29", "09:00", 60, "scheduled", "g1"}),
            lesson({"4", "2024-05-10", "09:00", 60, "scheduled", "g2"}),
            lesson({"5", "2024-05-11", "09:00", 60, "scheduled", "g3"}),
            lesson({"6", "2024-05-12", "09:00", 60, "scheduled", "g4"}),
        });
        const CalendarGroupMetaMap meta{{"g1", {"Algebra", QColor("#FCB251"), "", "", 0}}};
        const QList<CalendarLegendEntry> entries = calendar_grids::legend(days, lessons, meta);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("Algebra"));  // a leading day of April
        QCOMPARE(entries[0].color, QColor("#FCB251"));
        QCOMPARE(entries[1].name, QStringLiteral("Group g2"));
        QCOMPARE(entries[1].color, QColor("#0BA59C"));
        QCOMPARE(entries[2].name, QStringLiteral("Group g3"));
    }

    void hourRange_data()
    {
        QTest::addColumn<QList<GroupLesson>>("lessons");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("no lessons") << QList<GroupLesson>{} << 8 << 18;
        QTest::newRow("inside the day") << QList{lesson({"a", "2024-05-13", "09:00", 480})} << 8 << 18;
        QTest::newRow("early start") << QList{lesson({"a", "2024-05-13", "07:30", 90})} << 7 << 18;
        QTest::newRow("ends at 19:15") << QList{lesson({"a", "2024-05-14", "18:15", 60})} << 8 << 20;
        QTest::newRow("ends at 19:00") << QList{lesson({"a", "2024-05-14", "18:00", 60})} << 8 << 19;
        QTest::newRow("runs past midnight") << QList{lesson({"a", "2024-05-14", "23:00", 120})} << 8 << 24;
        QTest::newRow("cancelled not counted") << QList{lesson({"a", "2024-05-14", "06:00", 60, "cancelled"})} << 8
                                               << 18;
        QTest::newRow("another week not counted") << QList{lesson({"a", "2024-05-20", "06:00"})} << 8 << 18;
    }
    void hourRange()
    {
        QFETCH(QList<GroupLesson>, lessons);
        QFETCH(int, first);
        QFETCH(int, last);
        const HourRange range =
            calendarGridContent(weekDays(QDate(2024, 5, 15), 0), {}, byDay(lessons), {}, now, {}, false).weekHours;
        QCOMPARE(range.first, first);
        QCOMPARE(range.last, last);
    }

    void hourLabels_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("ka");
        QTest::addColumn<QString>("label");
        QTest::newRow("morning") << 8 << false << "8 AM";
        QTest::newRow("noon") << 12 << false << "12 PM";
        QTest::newRow("evening") << 18 << false << "6 PM";
        QTest::newRow("midnight") << 0 << false << "12 AM";
        QTest::newRow("end of the day") << 24 << false << "12 AM";
        QTest::newRow("georgian") << 8 << true << "8:00";
        QTest::newRow("georgian afternoon") << 13 << true << "13:00";
    }
    void hourLabels()
    {
        QFETCH(int, hour);
        QFETCH(bool, ka);
        QFETCH(QString, label);
        QCOMPARE(hourLabel(hour, ka), label);
    }

    void weekChipGeometry_data()
    {
        QTest::addColumn<GroupLesson>("subject");
        QTest::addColumn<QRectF>("expected");
        const QRectF column(100, 0, 120, 0);
        QTest::newRow("an hour at 9:30") << lesson({"a", "2024-05-14", "09:30", 60}) << QRectF(104, 84, 112, 52);
        QTest::newRow("duration 0 is an hour") << lesson({"a", "2024-05-14", "08:00", 0}) << QRectF(104, 0, 112, 52);
        QTest::newRow("half an hour") << lesson({"a", "2024-05-14", "10:00", 30}) << QRectF(104, 112, 112, 24);
        QTest::newRow("cut at midnight") << lesson({"a", "2024-05-14", "23:00", 180}) << QRectF(104, 840, 112, 52);
    }
    void weekChipGeometry()
    {
        QFETCH(GroupLesson, subject);
        QFETCH(QRectF, expected);
        const std::optional<DaySpan> span = placeLesson(subject, {}, now.toMSecsSinceEpoch()).span;
        QVERIFY(span);
        QCOMPARE(weekChipRect(QRectF(100, 0, 120, 0), *span, 8), expected);
        QVERIFY(!placeLesson(lesson({"b", "2024-05-14", "10:30:00"}), {}, now.toMSecsSinceEpoch()).span);
    }

    void legendFitsItsRoom_data()
    {
        QTest::addColumn<QList<qreal>>("natural");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<QList<qreal>>("expected");
        QTest::newRow("room for all") << QList<qreal>{50, 60, 70} << 400.0 << QList<qreal>{50, 60, 70};
        QTest::newRow("a long name is cut at 150") << QList<qreal>{300} << 1000.0 << QList<qreal>{150};
        // Chrome of three entries: 3 x (10 + 6) + 2 x 16 = 80.
        QTest::newRow("the longest is cut first") << QList<qreal>{50, 60, 120} << 270.0 << QList<qreal>{50, 60, 80};
        QTest::newRow("too narrow for three") << QList<qreal>{100, 100, 100} << 150.0 << QList<qreal>{51, 51};
        QTest::newRow("no room at all") << QList<qreal>{80, 90} << 20.0 << QList<qreal>{};
    }
    void legendFitsItsRoom()
    {
        QFETCH(QList<qreal>, natural);
        QFETCH(qreal, available);
        QFETCH(QList<qreal>, expected);
        const QList<qreal> widths = legendNameWidths(natural, available);
        QCOMPARE(widths, expected);
        qreal total = 0;
        for (const qreal width : widths)
            total += (total > 0 ? legendEntryGap : 0) + legendSwatch + legendSwatchGap + width;
        QVERIFY(total <= available);
    }

    void monthCell_data()
    {
        QTest::addColumn<int>("lessons");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<int>("chips");
        QTest::addColumn<QString>("more");
        QTest::addColumn<bool>("moreBeside");  // "+N" at the end of the number's line
        QTest::newRow("five") << 5 << 160.0 << 3 << "+2" << false;
        QTest::newRow("exactly three") << 3 << 160.0 << 3 << "" << false;
        QTest::newRow("none") << 0 << 160.0 << 0 << "" << false;
        // A short row shows what fits, the last chip clipped, and counts the others where
        // the count takes no chip's place.
        QTest::newRow("two, the second clipped") << 2 << 90.0 << 2 << "" << false;
        QTest::newRow("two, the count beside the number") << 2 << 75.0 << 1 << "+1" << true;
        QTest::newRow("five in a short row") << 5 << 120.0 << 3 << "+2" << true;
        QTest::newRow("one in a row lower than its chip") << 1 << 55.0 << 1 << "" << false;
        QTest::newRow("no room for half a chip") << 2 << 40.0 << 0 << "+2" << true;
    }
    void monthCell()
    {
        QFETCH(int, lessons);
        QFETCH(qreal, height);
        QFETCH(int, chips);
        QFETCH(QString, more);
        QFETCH(bool, moreBeside);
        const QRectF cell(0, 0, 150, height);
        const MonthCellLayout layout = monthCellLayout(cell, lessons);
        QCOMPARE(layout.chips.size(), chips);
        QCOMPARE(layout.moreText, more);
        for (int i = 1; i < layout.chips.size(); ++i)
            QVERIFY(layout.chips[i].top() >= layout.chips[i - 1].bottom());
        for (const QRectF& chip : layout.chips)
            QVERIFY(chip.top() >= layout.number.bottom() && chip.left() >= cell.left() && chip.right() <= cell.right()
                    && chip.center().y() <= cell.bottom());
        if (!more.isEmpty()) {
            QVERIFY(layout.more.bottom() <= cell.bottom());
            QCOMPARE(layout.more == layout.number, moreBeside);
            QVERIFY(layout.moreAlignment == (moreBeside ? Qt::AlignRight : Qt::AlignLeft));
            for (const QRectF& chip : layout.chips)
                QVERIFY(!layout.more.intersects(chip));
        }
    }

    void chipColours_data()
    {
        QTest::addColumn<GroupLesson>("subject");
        QTest::addColumn<int>("state");
        const GroupLesson future = lesson({"next", "2024-05-20", "09:00"});
        QTest::newRow("next-up") << future << int(ChipState::nextUp);
        QTest::newRow("another upcoming") << lesson({"other", "2024-05-21", "09:00"}) << int(ChipState::other);
        QTest::newRow("ended") << lesson({"old", "2024-05-14", "09:00"}) << int(ChipState::past);
        QTest::newRow("ends exactly now") << lesson({"next", "2024-05-15", "09:00"}) << int(ChipState::past);
        QTest::newRow("running") << lesson({"next", "2024-05-15", "09:30"}) << int(ChipState::nextUp);
        QTest::newRow("completed in the future") << lesson({"done", "2024-05-21", "09:00", 60, "completed"})
                                                 << int(ChipState::past);
        QTest::newRow("no start") << lesson({"bad", "2024-05-21", "soon"}) << int(ChipState::past);
    }
    void chipColours()
    {
        QFETCH(GroupLesson, subject);
        QFETCH(int, state);
        QCOMPARE(int(placeLesson(subject, QStringLiteral("next"), now.toMSecsSinceEpoch()).state), state);
    }

    // What the chip colours must keep for every group colour: a past lesson is grey whatever
    // its group; the next lesson is filled with the group's colour; any other lesson is a pale
    // tint with the group's colour as its bar and darker text of the same hue, the title
    // darkest.
    void chipPalette_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"orange", "coral", "purple", "green", "blue", "peach", "taupe", "yellow", "violet", "teal"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void chipPalette()
    {
        QFETCH(QString, name);
        const QColor group = colourFor(name);
        const auto colours = [](const ChipColours& chip) {
            return QList<QColor>{chip.background, chip.bar, chip.time, chip.label};
        };
        QCOMPARE(colours(calendar_grids::chipColours(ChipState::past, group)),
                 colours(calendar_grids::chipColours(ChipState::past, colourFor(QStringLiteral("blue")))));

        const ChipColours filled = calendar_grids::chipColours(ChipState::nextUp, group);
        QCOMPARE(filled.background, group);
        QCOMPARE(filled.bar.hslHue(), group.hslHue());
        QVERIFY(filled.bar.lightnessF() < group.lightnessF());

        const ChipColours plain = calendar_grids::chipColours(ChipState::other, group);
        QCOMPARE(plain.bar, group);
        QVERIFY(plain.background.lightnessF() > 0.9);
        for (const QColor& text : {plain.time, plain.label}) {
            QVERIFY(qAbs(text.hslHue() - group.hslHue()) <= 1);
            QVERIFY(text.lightnessF() < group.lightnessF());
        }
        QVERIFY(plain.label.lightnessF() < plain.time.lightnessF());
    }

    // Shading keeps hue and saturation and scales the lightness, clamped.
    void shadeKeepsTheHue()
    {
        const QColor blue = colourFor(QStringLiteral("blue"));
        const QColor darker = shade(blue, 0.55);
        QCOMPARE(darker.hslHue(), blue.hslHue());
        QVERIFY(qAbs(darker.lightnessF() - blue.lightnessF() * 0.55) < 0.01);
        QCOMPARE(shade(QColor("#808080"), 3).toRgb(), QColor(Qt::white));
    }

    void chipLabel()
    {
        GroupLesson subject = lesson({"a", "2024-05-14", "09:00"});
        subject.seq = 4;
        QCOMPARE(calendar_grids::chipLabel(subject), QStringLiteral("Group g1 · Lesson 4"));
        subject.groupName.clear();
        subject.seq = 0;
        QCOMPARE(calendar_grids::chipLabel(subject), QStringLiteral("Lesson of g1"));
    }
};

QTEST_GUILESS_MAIN(TestCalendarRules)
#include "tst_calendar_rules.moc"
