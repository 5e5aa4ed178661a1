#pragma once

#include "app/screens/shell/calendar_page.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

// The rules of the calendar card: its title and legend, the shape of the month and week
// grids, and where and in which colours a lesson chip is drawn.
namespace calendar_grids {

constexpr int hourRowHeight = 56;
constexpr int hourLabelWidth = 56;
constexpr int chipInset = 4;
constexpr int maxChipsPerDay = 3;
constexpr int maxLegendEntries = 3;
constexpr int minutesPerDay = 24 * 60;

QString monthTitle(const QDate& firstOfMonth);
// "Dec 29 → Jan 4, 2026": the year is the week's last day's.
QString weekTitle(const QDate& monday);

struct CalendarLegendEntry {
    QString name;
    QColor color;
};
// The first groups met walking the shown days in order, at most three.
QList<CalendarLegendEntry> legend(const QList<QDate>& days, const calendar_page::LessonsByDay& lessonsByDay,
                                  const CalendarGroupMetaMap& groupMeta);

// An entry of the legend: a swatch, a gap, the name; entries apart by a wider gap.
constexpr qreal legendSwatch = 10;
constexpr qreal legendSwatchGap = 6;
constexpr qreal legendEntryGap = 16;
constexpr qreal legendMaxName = 150;
constexpr qreal legendMinName = 36;
// The width each legend name gets when the legend has `available` pixels, given the names'
// own widths: the longest names are cut first, and entries that would be cut below a
// readable width are left out from the end. Never wider in total than `available`.
QList<qreal> legendNameWidths(const QList<qreal>& natural, qreal available);

// Where a lesson lies in its start's day, in minutes since that day's midnight. The end is
// capped at midnight so that a lesson running into the next day is still drawn to the
// bottom of its own day.
struct DaySpan {
    int startMinute = 0;
    int endMinute = 0;
};

enum class ChipState { past, nextUp, other };

// A lesson as the grids place and colour it. Worked out once per build: converting local
// date-times is costly, and the grids need it for every shown lesson.
struct LessonPlacement {
    // None when the lesson has no start.
    std::optional<DaySpan> span;
    ChipState state = ChipState::past;
};
// `nowMs`: now in milliseconds since the epoch.
LessonPlacement placeLesson(const GroupLesson& lesson, const QString& nextUpId, qint64 nowMs);

// The hours the week grid shows, first to last inclusive: at least 8 to 18, widened to
// every shown lesson.
struct HourRange {
    int first = 8;
    int last = 18;
    int rows() const { return last - first + 1; }
};
HourRange hourRange(const QList<DaySpan>& spans);
// "8 AM" / "6 PM", or "8:00" / "18:00" in Georgian.
QString hourLabel(int hour, bool ka);
// A chip in the week grid's scrolling body, whose top is the first hour's row. `column` is
// the day column's horizontal extent (its top and height are not used).
QRectF weekChipRect(const QRectF& column, const DaySpan& span, int firstHour);

// A day cell of the month grid: the day number at the top, then up to three compact chips
// (fewer when the cell is too short for them; the cell clips the last), then the "+N" line
// for the lessons without one, or, where it has no room, "+N" at the end of the number's line.
struct MonthCellLayout {
    QRectF number;
    QList<QRectF> chips;
    QRectF more;
    Qt::Alignment moreAlignment = Qt::AlignLeft;
    QString moreText;  // empty when every lesson has a chip
};
MonthCellLayout monthCellLayout(const QRectF& cell, int lessonCount);

enum class DayTone { outsideMonth, past, current };
DayTone dayTone(const QDate& day, const QDate& firstOfShownMonth, const QDate& today);

struct ChipColours {
    QColor background;
    QColor bar;
    QColor time;
    QColor label;
};
ChipColours chipColours(ChipState state, const QColor& groupColour);
// The colour taken 90 % of the way to white.
QColor tint(const QColor& colour);
// The colour with its HSL lightness multiplied by `factor`.
QColor shade(const QColor& colour, qreal factor);

// The chip's second line: the group (or the title) and the lesson's number.
QString chipLabel(const GroupLesson& lesson);

}  // namespace calendar_grids
