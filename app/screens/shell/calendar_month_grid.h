#pragma once

#include "app/screens/shell/calendar_grid_chip.h"
#include "app/widgets/paint_cache.h"

#include <QWidget>

// The month grid: a head row of weekday names, then one row per week sharing the height,
// seven day cells each with up to three compact chips. Painted in one pass: a month of
// lessons makes no widgets; the picture is kept until the content or the size changes.
class CalendarMonthGrid : public QWidget {
    Q_OBJECT

public:
    explicit CalendarMonthGrid(QWidget* parent = nullptr);

    void setContent(CalendarGridContent content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The cell of the i-th shown day.
    QRectF cellRect(int index) const;
    void paintGrid(QPainter& painter);
    void paintCell(QPainter& painter, const QRectF& cell, const QDate& day);
    // Today's pill beside its number, unless a "+N" there leaves it no room.
    void paintTodayPill(QPainter& painter, const calendar_grids::MonthCellLayout& layout, const QString& number) const;

    CalendarGridContent gridContent;
    PaintCache painted;
};
