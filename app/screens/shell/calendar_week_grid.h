#pragma once

#include "app/screens/shell/calendar_grid_chip.h"

#include <QWidget>

class QScrollArea;
class CalendarWeekBody;

// The week grid: a fixed head row with each day's name and number over a vertically
// scrolling block of hour rows, the lessons of each day drawn as chips at their times.
// Painted: a week of lessons makes no widgets.
class CalendarWeekGrid : public QWidget {
    Q_OBJECT

public:
    explicit CalendarWeekGrid(QWidget* parent = nullptr);

    void setContent(CalendarGridContent content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CalendarGridContent gridContent;
    QScrollArea* scroll = nullptr;
    CalendarWeekBody* body = nullptr;
};
