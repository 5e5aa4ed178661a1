#include "app/screens/shell/calendar_grid_rules.h"

#include "app/theme/palette.h"
#include "platform/i18n/translator.h"

#include <QSet>
#include <algorithm>

using namespace calendar_page;

namespace calendar_grids {

namespace {

constexpr qint64 defaultDurationMinutes = 60;
// The month cell's inner layout.
constexpr qreal cellPadding = 6;
constexpr qreal numberHeight = 22;
constexpr qreal compactChipHeight = 30;
constexpr qreal chipGap = 3;
constexpr qreal moreHeight = 14;

}  // namespace

QString monthTitle(const QDate& firstOfMonth)
{
    return moFull(firstOfMonth) + QLatin1Char(' ') + QString::number(firstOfMonth.year());
}

QString weekTitle(const QDate& monday)
{
    const QDate sunday = monday.addDays(6);
    return moShort(monday) + QLatin1Char(' ') + QString::number(monday.day()) + QStringLiteral(" → ")
        + moShort(sunday) + QLatin1Char(' ') + QString::number(sunday.day()) + QStringLiteral(", ")
        + QString::number(sunday.year());
}

QList<CalendarLegendEntry> legend(const QList<QDate>& days, const LessonsByDay& lessonsByDay,
                                  const CalendarGroupMetaMap& groupMeta)
{
    QList<CalendarLegendEntry> entries;
    QSet<QString> seen;
    for (const QDate& day : days) {
        for (const GroupLesson& lesson : lessonsOn(lessonsByDay, dateKey(day))) {
            if (entries.size() >= maxLegendEntries)
                return entries;
            if (seen.contains(lesson.groupId))
                continue;
            seen.insert(lesson.groupId);
            const std::optional<CalendarGroupMeta> meta = metaOf(lesson, groupMeta);
            entries.append({meta ? meta->name : lesson.groupName, colorOf(lesson, groupMeta)});
        }
    }
    return entries;
}

QList<qreal> legendNameWidths(const QList<qreal>& natural, qreal available)
{
    QList<qreal> widths;
    for (const qreal width : natural)
        widths.append(qMin(width, legendMaxName));
    while (!widths.isEmpty()) {
        const qreal chrome = widths.size() * (legendSwatch + legendSwatchGap) + (widths.size() - 1) * legendEntryGap;
        const qreal room = available - chrome;
        // The largest cap that fits every name under it: cut the longest names down to it.
        QList<qreal> sorted = widths;
        std::sort(sorted.begin(), sorted.end());
        qreal cap = legendMaxName;
        qreal below = 0;  // total of the names shorter than the cap being tried
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            const qreal capHere = (room - below) / qreal(sorted.size() - i);
            if (capHere < sorted[i]) {
                cap = capHere;
                break;
            }
            below += sorted[i];
        }
        if (cap >= legendMinName || cap >= *std::max_element(widths.cbegin(), widths.cend())) {
            for (qreal& width : widths)
                width = qMin(width, cap);
            return widths;
        }
        widths.removeLast();
    }
    return widths;
}

LessonPlacement placeLesson(const GroupLesson& lesson, const QString& nextUpId, qint64 nowMs)
{
    LessonPlacement placement;
    const std::optional<GroupLesson::Times> times = lesson.times();
    if (!times)
        return placement;
    const qint64 duration = lesson.duration > 0 ? lesson.duration : defaultDurationMinutes;
    placement.span = DaySpan{times->startMinute, int(qMin<qint64>(times->startMinute + duration, minutesPerDay))};
    // GroupLesson::isUpcomingAt, on epoch milliseconds.
    const bool upcoming = lesson.status == QLatin1String("scheduled") && times->endMSecs && nowMs < *times->endMSecs;
    if (upcoming)
        placement.state = !nextUpId.isEmpty() && lesson.id == nextUpId ? ChipState::nextUp : ChipState::other;
    return placement;
}

HourRange hourRange(const QList<DaySpan>& spans)
{
    HourRange range;
    for (const DaySpan& span : spans) {
        range.first = qMin(range.first, span.startMinute / 60);
        // The hour after the end, unless the lesson ends on the hour.
        const int endHour = (span.endMinute + 59) / 60;
        range.last = qMax(range.last, qBound(0, endHour, 24));
    }
    return range;
}

QString hourLabel(int hour, bool ka)
{
    if (ka)
        return QString::number(hour) + QStringLiteral(":00");
    const int onDial = hour % 12 == 0 ? 12 : hour % 12;
    // Hour 24 closes the day: it is midnight, not noon.
    const bool afternoon = hour % 24 >= 12;
    return QString::number(onDial) + (afternoon ? QStringLiteral(" PM") : QStringLiteral(" AM"));
}

QRectF weekChipRect(const QRectF& column, const DaySpan& span, int firstHour)
{
    const qreal top = (span.startMinute / 60.0 - firstHour) * hourRowHeight;
    const qreal height = (span.endMinute - span.startMinute) / 60.0 * hourRowHeight - chipInset;
    return QRectF(column.left() + chipInset, top, column.width() - 2 * chipInset, qMax<qreal>(height, 0));
}

MonthCellLayout monthCellLayout(const QRectF& cell, int lessonCount)
{
    MonthCellLayout layout;
    const QRectF inner = cell.adjusted(cellPadding, cellPadding, -cellPadding, -cellPadding);
    layout.number = QRectF(inner.left(), inner.top(), inner.width(), numberHeight);
    // The cell clips its chips: a chip is shown while its time line, the upper half, is in
    // the cell. A short row (a small window, a large scale) thus shows fewer chips.
    int shown = 0;
    qreal top = layout.number.bottom() + chipGap;
    while (shown < qMin(lessonCount, maxChipsPerDay) && top + compactChipHeight / 2 <= cell.bottom()) {
        layout.chips.append(QRectF(inner.left(), top, inner.width(), compactChipHeight));
        top += compactChipHeight + chipGap;
        ++shown;
    }
    if (lessonCount > shown) {
        // The lessons without a chip are counted below the chips, or where there is no room
        // for that, at the end of the number's line: the count never takes a chip's place,
        // and no lesson vanishes without a trace.
        layout.moreText = QLatin1Char('+') + QString::number(lessonCount - shown);
        if (top + moreHeight <= inner.bottom()) {
            layout.more = QRectF(inner.left(), top, inner.width(), moreHeight);
        } else {
            layout.more = layout.number;
            layout.moreAlignment = Qt::AlignRight;
        }
    }
    return layout;
}

DayTone dayTone(const QDate& day, const QDate& firstOfShownMonth, const QDate& today)
{
    if (day.year() != firstOfShownMonth.year() || day.month() != firstOfShownMonth.month())
        return DayTone::outsideMonth;
    return day < today ? DayTone::past : DayTone::current;
}

ChipColours chipColours(ChipState state, const QColor& groupColour)
{
    switch (state) {
    case ChipState::past:
        return {palette::pageGrey, palette::outline, palette::hint, palette::mutedText};
    case ChipState::nextUp: {
        QColor time = palette::white;
        time.setAlphaF(0.78f);
        return {groupColour, shade(groupColour, 0.72), time, palette::white};
    }
    case ChipState::other:
        break;
    }
    return {tint(groupColour), groupColour, shade(groupColour, 0.82), shade(groupColour, 0.55)};
}

QColor tint(const QColor& colour)
{
    const auto toWhite = [](int channel) { return qRound(channel + (255 - channel) * 0.9); };
    return QColor(toWhite(colour.red()), toWhite(colour.green()), toWhite(colour.blue()));
}

QColor shade(const QColor& colour, qreal factor)
{
    const QColor hsl = colour.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), qBound(0.0f, float(hsl.lightnessF() * factor), 1.0f))
        .toRgb();
}

QString chipLabel(const GroupLesson& lesson)
{
    QString label = lesson.groupName.isEmpty() ? lesson.title : lesson.groupName;
    if (lesson.seq > 0)
        label += QStringLiteral(" · ") + i18n::tr(QStringLiteral("shell.lessonShort"), {QString::number(lesson.seq)});
    return label;
}

}  // namespace calendar_grids
