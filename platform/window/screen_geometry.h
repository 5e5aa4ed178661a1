#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace wm {

// One display in logical pixels. The visible area leaves out task bars and docks; a display
// may not report one.
struct Display {
    QSize size;
    std::optional<QPoint> visiblePosition;
    std::optional<QSize> visibleSize;
};

// The visible area of a display: its visible position ((0, 0) when it has none) with its
// visible size (its full size when it has none).
QRect visibleFrame(const Display& display);

// The displays and the pointer, in logical screen coordinates. Every call may fail with
// wm::WindowError.
class ScreenGeometry {
public:
    virtual ~ScreenGeometry() = default;

    virtual QCoro::Task<Display> primaryDisplay() = 0;
    virtual QCoro::Task<QList<Display>> allDisplays() = 0;
    virtual QCoro::Task<QPoint> cursorScreenPoint() = 0;
};

// The visible area of the first display whose visible area holds the pointer, else of the
// primary display.
QCoro::Task<QRect> visibleAreaUnderCursor(ScreenGeometry& geometry);

// The screen geometry in use: the Qt one unless a test installed another.
ScreenGeometry& screenGeometry();
// Installs a screen geometry (not owned); nullptr goes back to the Qt one.
void setScreenGeometry(ScreenGeometry* geometry);

}  // namespace wm
