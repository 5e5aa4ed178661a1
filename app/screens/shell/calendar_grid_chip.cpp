#include "app/screens/shell/calendar_grid_chip.h"

#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

using namespace calendar_grids;

namespace {

constexpr qreal chipRadius = 6;
constexpr qreal barWidth = 3;
constexpr qreal textLeft = 9;
constexpr qreal textRight = 6;

struct ChipFonts {
    QFont time;
    QFont label;
    QFontMetricsF labelMetrics;
    qreal timeAscent;
    qreal timeLine;
    qreal labelAscent;
};

const ChipFonts& fontsFor(bool compact)
{
    static const auto make = [](qreal timeSize, qreal labelSize) {
        // Chip text is short and small: laying it out without shaping keeps a month of
        // chips within a frame.
        QFont time = T::ui(timeSize, 600).font;
        time.setStyleStrategy(QFont::PreferNoShaping);
        QFont label = T::ui(labelSize, 500).font;
        label.setStyleStrategy(QFont::PreferNoShaping);
        const QFontMetricsF timeMetrics(time);
        const QFontMetricsF labelMetrics(label);
        return ChipFonts{time, label, labelMetrics, timeMetrics.ascent(), timeMetrics.height(), labelMetrics.ascent()};
    };
    static const ChipFonts compactFonts = make(10, 11);
    static const ChipFonts normalFonts = make(11, 12);
    return compact ? compactFonts : normalFonts;
}

// A chip's rounded background at a size in device pixels, drawn once and kept in Qt's
// picture cache: the antialiased corners cost more than the rest of the chip, and a month
// shows a hundred chips of a few sizes and colours.
QPixmap chipBackground(const QSize& pixels, const QColor& colour, qreal ratio)
{
    const QString key = QStringLiteral("calendar-chip:") + QString::number(pixels.width()) + u'x'
        + QString::number(pixels.height()) + u':' + QString::number(colour.rgba(), 16) + u':' + QString::number(ratio);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    picture = QPixmap(pixels);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(QPointF(), QSizeF(pixels) / ratio), chipRadius, chipRadius);
    painter.end();
    QPixmapCache::insert(key, picture);
    return picture;
}

// The box on whole device pixels, where its background picture is drawn as it was made.
QRectF onDevicePixels(const QRectF& box, qreal ratio)
{
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toRect();
    return QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
}

}  // namespace

QList<LessonChip> CalendarGridContent::chipsOf(const QDate& day) const
{
    return chipsByDay.value(calendar_page::dateKey(day));
}

CalendarGridContent calendarGridContent(const QList<QDate>& days, const QDate& firstOfShownMonth,
                                        const calendar_page::LessonsByDay& lessonsByDay, const QString& nextUpId,
                                        const QDateTime& now, const CalendarGroupMetaMap& groupMeta, bool ka)
{
    CalendarGridContent content;
    content.days = days;
    content.firstOfShownMonth = firstOfShownMonth;
    content.today = now.date();
    content.ka = ka;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QList<DaySpan> spans;
    for (const QDate& day : days) {
        const QString key = calendar_page::dateKey(day);
        QList<LessonChip> chips;
        for (const GroupLesson& lesson : calendar_page::lessonsOn(lessonsByDay, key)) {
            const LessonPlacement placement = placeLesson(lesson, nextUpId, nowMs);
            chips.append({calendar_page::fmtTime(lesson.scheduledTime, ka), chipLabel(lesson),
                          chipColours(placement.state, calendar_page::colorOf(lesson, groupMeta)), placement.span});
            if (placement.span)
                spans.append(*placement.span);
        }
        if (!chips.isEmpty())
            content.chipsByDay.insert(key, chips);
    }
    content.weekHours = hourRange(spans);
    const QDate monday = calendar_page::mondayOf(content.today);
    for (int i = 0; i < 7; ++i)
        content.weekdayNames.append(calendar_page::wdShort(monday.addDays(i)));
    content.todayText = i18n::tr(QStringLiteral("shell.today"));
    return content;
}

void paintChip(QPainter& painter, const QRectF& laidOut, const LessonChip& chip, bool compact)
{
    const ChipFonts& fonts = fontsFor(compact);
    const qreal ratio = painter.device()->devicePixelRatio();
    const QRectF box = onDevicePixels(laidOut, ratio);
    if (box.isEmpty())
        return;
    painter.save();
    painter.drawPixmap(box.topLeft(), chipBackground((box.size() * ratio).toSize(), chip.colours.background, ratio));
    const qreal barInset = qMin<qreal>(3, box.height() / 4);
    painter.fillRect(QRectF(box.left() + 2, box.top() + barInset, barWidth, box.height() - 2 * barInset),
                     chip.colours.bar);

    // Text is drawn at its baseline: no layout pass, which matters with hundreds of chips.
    painter.setClipRect(box, Qt::IntersectClip);
    const qreal left = box.left() + textLeft;
    const qreal top = box.top() + (compact ? 2 : 4);
    painter.setFont(fonts.time);
    painter.setPen(chip.colours.time);
    painter.drawText(QPointF(left, top + fonts.timeAscent), chip.time);
    painter.setFont(fonts.label);
    painter.setPen(chip.colours.label);
    const qreal textWidth = box.width() - textLeft - textRight;
    painter.drawText(QPointF(left, top + fonts.timeLine + fonts.labelAscent),
                     fonts.labelMetrics.elidedText(chip.label, Qt::ElideRight, textWidth));
    painter.restore();
}
