#include "app/screens/shell/calendar_month_grid.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QFontMetricsF>
#include <QPainter>

using namespace calendar_grids;

namespace {

constexpr qreal headHeight = 30;
constexpr qreal headTextLeft = 8;
constexpr qreal pillPaddingX = 7;
constexpr qreal pillHeight = 16;

const QFont& numberFont()
{
    static const QFont font = T::ui(13, 600).font;
    return font;
}

const TextStyle& moreStyle()
{
    static const TextStyle style = T::ui(11, 600, palette::mutedText);
    return style;
}

const QColor& toneColour(DayTone tone)
{
    switch (tone) {
    case DayTone::outsideMonth:
        return palette::hint;
    case DayTone::past:
        return palette::mutedText;
    case DayTone::current:
        break;
    }
    return palette::ink;
}

}  // namespace

CalendarMonthGrid::CalendarMonthGrid(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(240);
}

void CalendarMonthGrid::setContent(CalendarGridContent content)
{
    gridContent = std::move(content);
    painted.invalidate();
    update();
}

QRectF CalendarMonthGrid::cellRect(int index) const
{
    const int weeks = qMax(1, int(gridContent.days.size()) / 7);
    const qreal cellWidth = width() / 7.0;
    const qreal rowHeight = (height() - headHeight) / weeks;
    return QRectF((index % 7) * cellWidth, headHeight + (index / 7) * rowHeight, cellWidth, rowHeight);
}

void CalendarMonthGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painted.draw(painter, *this, [this](QPainter& fresh) { paintGrid(fresh); });
}

void CalendarMonthGrid::paintGrid(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);

    static const TextStyle headStyle = T::ui(12, 600, palette::mutedText);
    painter.setFont(headStyle.font);
    painter.setPen(headStyle.color);
    const qreal cellWidth = width() / 7.0;
    for (int column = 0; column < gridContent.weekdayNames.size(); ++column) {
        painter.drawText(QRectF(column * cellWidth + headTextLeft, 0, cellWidth - headTextLeft, headHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, gridContent.weekdayNames[column]);
    }

    for (int i = 0; i < gridContent.days.size(); ++i)
        paintCell(painter, cellRect(i), gridContent.days[i]);

    // Rules between the cells, drawn last so that tinted cells do not cover them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette::lightBorder, 1));
    const int weeks = int(gridContent.days.size()) / 7;
    for (int row = 0; row < weeks; ++row) {
        const qreal y = cellRect(row * 7).top();
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    for (int column = 1; column < 7; ++column)
        painter.drawLine(QPointF(column * cellWidth, headHeight), QPointF(column * cellWidth, height()));
}

void CalendarMonthGrid::paintTodayPill(QPainter& painter, const MonthCellLayout& layout, const QString& number) const
{
    // A count beside the number keeps its room; the pill gives way, the tint still marks today.
    const qreal besideNumber = layout.moreText.isEmpty() || layout.moreAlignment != Qt::AlignRight
        ? 0
        : QFontMetricsF(moreStyle().font).horizontalAdvance(layout.moreText) + 4;
    static const QFont pillFont = T::ui(10, 600).font;
    const QFontMetricsF pillMetrics(pillFont);
    const qreal pillLeft = layout.number.left() + QFontMetricsF(numberFont()).horizontalAdvance(number) + 6;
    const QRectF pill(pillLeft, layout.number.center().y() - pillHeight / 2,
                      pillMetrics.horizontalAdvance(gridContent.todayText) + 2 * pillPaddingX, pillHeight);
    if (besideNumber != 0 && pill.right() > layout.number.right() - besideNumber)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::brand);
    painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    painter.setFont(pillFont);
    painter.setPen(palette::white);
    painter.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, gridContent.todayText);
}

void CalendarMonthGrid::paintCell(QPainter& painter, const QRectF& cell, const QDate& day)
{
    const QList<LessonChip> chips = gridContent.chipsOf(day);
    const MonthCellLayout layout = monthCellLayout(cell, int(chips.size()));
    const bool isToday = day == gridContent.today;

    painter.save();
    painter.setClipRect(cell);
    if (isToday)
        painter.fillRect(cell, QColor(palette::brandTint.red(), palette::brandTint.green(), palette::brandTint.blue(), 140));

    const QString number = QString::number(day.day());
    painter.setFont(numberFont());
    painter.setPen(isToday ? palette::ink : toneColour(dayTone(day, gridContent.firstOfShownMonth, gridContent.today)));
    painter.drawText(layout.number, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, number);

    if (isToday)
        paintTodayPill(painter, layout, number);

    for (int i = 0; i < layout.chips.size(); ++i)
        paintChip(painter, layout.chips[i], chips[i], true);

    if (!layout.moreText.isEmpty()) {
        painter.setFont(moreStyle().font);
        painter.setPen(moreStyle().color);
        painter.drawText(layout.more, layout.moreAlignment | Qt::AlignVCenter | Qt::TextSingleLine, layout.moreText);
    }
    painter.restore();
}
