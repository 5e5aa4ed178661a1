#pragma once

#include "platform/window/screen_geometry.h"

namespace wm {

// Displays as QGuiApplication sees them (device-independent pixels) and the pointer from
// QCursor. Fails when there is no display.
class QtScreenGeometry : public ScreenGeometry {
public:
    QCoro::Task<Display> primaryDisplay() override;
    QCoro::Task<QList<Display>> allDisplays() override;
    QCoro::Task<QPoint> cursorScreenPoint() override;
};

}  // namespace wm
