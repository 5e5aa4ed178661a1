#pragma once

#include "platform/window/screen_geometry.h"
#include "platform/window/window_error.h"

// Displays and a pointer set by the test; `unreadable` makes every call fail.
class ScriptedScreenGeometry : public wm::ScreenGeometry {
public:
    QList<wm::Display> displays;
    QPoint cursor;
    bool unreadable = false;

    QCoro::Task<wm::Display> primaryDisplay() override
    {
        failIfUnreadable();
        co_return displays.value(0);
    }
    QCoro::Task<QList<wm::Display>> allDisplays() override
    {
        failIfUnreadable();
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return, which would
        // empty the script.
        co_return QList<wm::Display>(displays);
    }
    QCoro::Task<QPoint> cursorScreenPoint() override
    {
        failIfUnreadable();
        co_return cursor;
    }

private:
    void failIfUnreadable() const
    {
        if (unreadable)
            throw wm::WindowError("display unreadable");
    }
};

// Installs a scripted geometry for the lifetime of the scope.
class ScopedScreenGeometry {
public:
    ScriptedScreenGeometry geometry;
    ScopedScreenGeometry() { wm::setScreenGeometry(&geometry); }
    ~ScopedScreenGeometry() { wm::setScreenGeometry(nullptr); }
};
