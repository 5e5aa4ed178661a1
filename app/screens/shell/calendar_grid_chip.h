#pragma once

#include "app/screens/shell/calendar_grid_rules.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

// One lesson as a chip shows it, worked out once per build so that painting only lays out.
struct LessonChip {
    QString time;
    QString label;
    calendar_grids::ChipColours colours;
    // None when the lesson has no start; the week grid leaves such lessons out.
    std::optional<calendar_grids::DaySpan> span;
};

// Everything a grid draws for one build of the page.
struct CalendarGridContent {
    QList<QDate> days;
    QDate firstOfShownMonth;
    QDate today;
    bool ka = false;
    // By date key, in each day's time order.
    QHash<QString, QList<LessonChip>> chipsByDay;
    // Monday first.
    QStringList weekdayNames;
    QString todayText;
    // The hours the week grid shows for these days.
    calendar_grids::HourRange weekHours;

    QList<LessonChip> chipsOf(const QDate& day) const;
};

CalendarGridContent calendarGridContent(const QList<QDate>& days, const QDate& firstOfShownMonth,
                                        const calendar_page::LessonsByDay& lessonsByDay, const QString& nextUpId,
                                        const QDateTime& now, const CalendarGroupMetaMap& groupMeta, bool ka);

// A chip: the coloured bar at its left edge, the time over the one-line label. Compact chips
// (month grid) use smaller text.
void paintChip(QPainter& painter, const QRectF& box, const LessonChip& chip, bool compact);
