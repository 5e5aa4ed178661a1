#include "app/room/mini_window.h"

#include "platform/system/settings.h"
#include "platform/window/screen_geometry.h"

#include <algorithm>

MiniWindowController& MiniWindowController::instance()
{
    static auto* controller = new MiniWindowController;
    return *controller;
}

QCoro::Task<void> MiniWindowController::enter()
{
    co_return;
}

QCoro::Task<void> MiniWindowController::exit()
{
    co_return;
}

QCoro::Task<void> MiniWindowController::setCollapsed(bool)
{
    co_return;
}

namespace mini_window {

namespace {

constexpr QSize largestFullWindow(1180, 820);

// Nine tenths in integers, so a whole-pixel result is never lost to floating-point rounding.
int limited(int visible, int largest, int smallest)
{
    const int share = static_cast<int>(qint64(visible) * 9 / 10);
    return std::max(std::min(share, largest), smallest);
}

}  // namespace

QCoro::Task<QSize> preferredFullWindowSize()
{
    try {
        const wm::Display primary = co_await wm::screenGeometry().primaryDisplay();
        const QSize visible = primary.visibleSize.value_or(primary.size);
        const platform::Settings& settings = platform::Settings::instance();
        co_return QSize(
            limited(visible.width(), largestFullWindow.width(), settings.integer(QStringLiteral("windowMinWidth"))),
            limited(visible.height(), largestFullWindow.height(), settings.integer(QStringLiteral("windowMinHeight"))));
    } catch (...) {
        co_return largestFullWindow;
    }
}

}  // namespace mini_window
