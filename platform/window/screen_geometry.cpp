#include "platform/window/screen_geometry.h"

#include "platform/window/qt_screen_geometry.h"

#include <algorithm>

namespace wm {

namespace {

ScreenGeometry* installed = nullptr;

}  // namespace

QRect visibleFrame(const Display& display)
{
    return QRect(display.visiblePosition.value_or(QPoint(0, 0)), display.visibleSize.value_or(display.size));
}

QCoro::Task<QRect> visibleAreaUnderCursor(ScreenGeometry& geometry)
{
    const QPoint cursor = co_await geometry.cursorScreenPoint();
    const QList<Display> displays = co_await geometry.allDisplays();
    const auto under = std::find_if(displays.cbegin(), displays.cend(),
                                    [&](const Display& display) { return visibleFrame(display).contains(cursor); });
    if (under != displays.cend())
        co_return visibleFrame(*under);
    const Display primary = co_await geometry.primaryDisplay();
    co_return visibleFrame(primary);
}

ScreenGeometry& screenGeometry()
{
    static QtScreenGeometry qtGeometry;
    return installed ? *installed : qtGeometry;
}

void setScreenGeometry(ScreenGeometry* geometry)
{
    installed = geometry;
}

}  // namespace wm
