#pragma once

#include "app/screens/shell/calendar_grid_chip.h"

#include <QList>
#include <QWidget>

class CalendarLegend;
class CalendarMonthGrid;
class CalendarWeekGrid;
class QLabel;
class QStackedLayout;

// The calendar's white card: the shown month's or week's title with the legend of groups at
// its right, and under them the month grid or the week grid. Nothing in it can be tapped.
class CalendarGridCard : public QWidget {
    Q_OBJECT

public:
    explicit CalendarGridCard(QWidget* parent = nullptr);

    void setContent(const QString& title, const QList<calendar_grids::CalendarLegendEntry>& legend, bool monthView,
                    CalendarGridContent content);

    QString title() const;
    bool showsMonth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* titleLabel = nullptr;
    CalendarLegend* legendView = nullptr;
    QStackedLayout* grids = nullptr;
    CalendarMonthGrid* month = nullptr;
    CalendarWeekGrid* week = nullptr;
};
