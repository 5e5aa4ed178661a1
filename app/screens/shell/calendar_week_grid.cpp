#include "app/screens/shell/calendar_week_grid.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/paint_cache.h"

#include <QFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

using namespace calendar_grids;

namespace {

constexpr int headHeight = 52;
constexpr qreal labelRightPadding = 8;

// The horizontal extent of day column `index` in a grid `width` wide.
QRectF dayColumn(int index, qreal width)
{
    const qreal columnWidth = (width - hourLabelWidth) / 7.0;
    return QRectF(hourLabelWidth + index * columnWidth, 0, columnWidth, 0);
}

}  // namespace

// The scrolling block of hour rows with the chips over them. Its picture is kept until the
// content or the size changes, so scrolling only copies it.
class CalendarWeekBody : public QWidget {
public:
    explicit CalendarWeekBody(const CalendarGridContent& content, QWidget* parent)
        : QWidget(parent)
        , content(content)
    {
    }

    void contentChanged()
    {
        painted.invalidate();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setClipRect(event->rect());
        painted.draw(painter, *this, [this](QPainter& fresh) { paintBody(fresh); });
    }

private:
    void paintBody(QPainter& painter)
    {
        const HourRange& hours = content.weekHours;

        static const TextStyle labelStyle = T::ui(11, 500, palette::mutedText);
        painter.setFont(labelStyle.font);
        painter.setPen(labelStyle.color);
        for (int row = 0; row < hours.rows(); ++row) {
            painter.drawText(QRectF(0, row * hourRowHeight + 2, hourLabelWidth - labelRightPadding, 16),
                             Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                             hourLabel(hours.first + row, content.ka));
        }

        painter.setPen(QPen(palette::lightBorder, 1));
        for (int row = 0; row < hours.rows(); ++row) {
            const qreal y = row * hourRowHeight;
            painter.drawLine(QPointF(hourLabelWidth, y), QPointF(width(), y));
        }
        for (int column = 0; column < 7; ++column) {
            const qreal x = dayColumn(column, width()).left();
            painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        }

        painter.setRenderHint(QPainter::Antialiasing);
        for (int column = 0; column < content.days.size(); ++column) {
            const QRectF extent = dayColumn(column, width());
            // In time order, so a later lesson covers an earlier one it overlaps.
            for (const LessonChip& chip : content.chipsOf(content.days[column])) {
                if (!chip.span)
                    continue;
                paintChip(painter, weekChipRect(extent, *chip.span, hours.first), chip, false);
            }
        }
    }

    const CalendarGridContent& content;
    PaintCache painted;
};

CalendarWeekGrid::CalendarWeekGrid(QWidget* parent)
    : QWidget(parent)
{
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    body = new CalendarWeekBody(gridContent, scroll);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

void CalendarWeekGrid::setContent(CalendarGridContent content)
{
    gridContent = std::move(content);
    body->setMinimumHeight(gridContent.weekHours.rows() * hourRowHeight);
    body->contentChanged();
    update();
}

void CalendarWeekGrid::resizeEvent(QResizeEvent*)
{
    scroll->setGeometry(0, headHeight, width(), height() - headHeight);
}

void CalendarWeekGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The head's columns follow the body's, which the scroll bar may have narrowed.
    const qreal bodyWidth = scroll->viewport()->width();
    static const TextStyle nameStyle = T::ui(11, 600, palette::mutedText);
    static const QFont numberFont = T::ui(17, 600).font;
    for (int column = 0; column < gridContent.days.size(); ++column) {
        const QDate& day = gridContent.days[column];
        const QRectF extent = dayColumn(column, bodyWidth);
        painter.setFont(nameStyle.font);
        painter.setPen(nameStyle.color);
        painter.drawText(QRectF(extent.left(), 6, extent.width(), 16), Qt::AlignCenter | Qt::TextSingleLine,
                         gridContent.weekdayNames.value(column));
        painter.setFont(numberFont);
        painter.setPen(day == gridContent.today ? palette::brand : palette::ink);
        painter.drawText(QRectF(extent.left(), 22, extent.width(), 24), Qt::AlignCenter | Qt::TextSingleLine,
                         QString::number(day.day()));
    }
    painter.setPen(QPen(palette::lightBorder, 1));
    painter.drawLine(QPointF(0, headHeight - 0.5), QPointF(width(), headHeight - 0.5));
}
