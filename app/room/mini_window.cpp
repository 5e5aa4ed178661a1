#include "app/room/mini_window.h"

#include "app/room/overlay_input.h"
#include "platform/window/window_manager.h"

#include "platform/system/settings.h"
#include "platform/window/screen_geometry.h"

#include <algorithm>

namespace {

constexpr QSize miniSize(460, 200);
constexpr int collapsedHeight = 64;
constexpr QSize miniMinimumSize(400, 64);
constexpr int dockMargin = 24;

// The host's answer does not matter here, only that the call was made.
QCoro::Task<void> floatAboveFullScreen(bool enabled)
{
    const bool answer = co_await OverlayInput::setFloatAboveFullScreen(enabled);
    Q_UNUSED(answer);
}

QCoro::Task<void> setPreferredSizeAndCentre()
{
    const QSize size = co_await mini_window::preferredFullWindowSize();
    wm::WindowManager& manager = wm::windowManager();
    co_await manager.setSize(size);
    co_await manager.center();
}

}  // namespace

MiniWindowController& MiniWindowController::instance()
{
    static auto* controller = new MiniWindowController;
    return *controller;
}

QCoro::Task<void> MiniWindowController::enter()
{
    return _serialize([this] { return _runEnter(); });
}

QCoro::Task<void> MiniWindowController::exit()
{
    return _serialize([this] { return _runExit(); });
}

QCoro::Task<void> MiniWindowController::setCollapsed(bool collapsed)
{
    return _serialize([this, collapsed] { return _runSetCollapsed(collapsed); });
}

QCoro::Task<void> MiniWindowController::_serialize(OperationChain::Operation operation)
{
    return operationChain.run(std::move(operation));
}

QCoro::Task<void> MiniWindowController::_apply(QList<Step> steps)
{
    return OperationChain::apply(std::move(steps));
}

QCoro::Task<void> MiniWindowController::_dockTopRight(QSize size)
{
    try {
        wm::WindowManager& manager = wm::windowManager();
        const QPoint corner = co_await manager.calcWindowPosition(size, wm::Alignment::topRight);
        const QPoint docked = corner + QPoint(-dockMargin, dockMargin);
        co_await manager.setPosition(docked);
    } catch (...) {
        // The window stays where it is.
    }
}

QCoro::Task<void> MiniWindowController::_runEnter()
{
    if (_active)
        co_return;
    co_await _saved.read();
    _active = true;
    _collapsed = false;
    const QList<Step> steps = {
        [] { return wm::windowManager().setMinimumSize(miniMinimumSize); },
        [] { return wm::windowManager().setSize(miniSize); },
        [] { return wm::windowManager().setResizable(true); },
        [] { return wm::windowManager().setAlwaysOnTop(true); },
        [] { return wm::windowManager().setVisibleOnAllWorkspaces(true, true); },
        [] { return wm::windowManager().setTitleBarStyle(wm::TitleBarStyle::hidden, false); },
        [] { return _dockTopRight(miniSize); },
        [] { return floatAboveFullScreen(true); },
    };
    co_await _apply(steps);
}

QCoro::Task<void> MiniWindowController::_runExit()
{
    if (!_active)
        co_return;
    _active = false;
    _collapsed = false;
    QList<Step> steps = {[] { return floatAboveFullScreen(false); }};
    steps += _saved.restoreSteps([] { return setPreferredSizeAndCentre(); });
    co_await _apply(steps);
    _saved.bounds.reset();
}

QCoro::Task<void> MiniWindowController::_runSetCollapsed(bool value)
{
    if (!_active || _collapsed == value)
        co_return;
    _collapsed = value;
    const int targetHeight = value ? collapsedHeight : miniSize.height();
    int width = miniSize.width();
    try {
        const QSize current = co_await wm::windowManager().getSize();
        width = current.width();
    } catch (...) {
        // The target width stands in for an unreadable one.
    }
    const QSize size(width, targetHeight);
    const QList<Step> steps = {
        [size] { return wm::windowManager().setSize(size); },
        [size] { return _dockTopRight(size); },
    };
    co_await _apply(steps);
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
