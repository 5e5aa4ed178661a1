#include "app/room/annotation_window.h"

#include "app/room/overlay_input.h"
#include "platform/window/screen_geometry.h"
#include "platform/window/window_manager.h"

namespace {

constexpr QSize overlayMinimumSize(400, 64);
constexpr QSize fallbackSize(880, 600);
constexpr QSize fullMinimumSize(880, 600);

using Step = OperationChain::Operation;

QCoro::Task<void> placeOverDisplay()
{
    const std::optional<QRect> frame = co_await AnnotationWindowController::_displayFrame();
    if (frame)
        co_await wm::windowManager().setBounds(*frame);
}

QCoro::Task<void> fallbackSizeCentred()
{
    wm::WindowManager& manager = wm::windowManager();
    co_await manager.setSize(fallbackSize);
    co_await manager.center();
}

}  // namespace

AnnotationWindowController& AnnotationWindowController::instance()
{
    static auto* controller = new AnnotationWindowController;
    return *controller;
}

void AnnotationWindowController::setActive(bool active)
{
    if (_isActive == active)
        return;
    _isActive = active;
    Q_EMIT activeChanged(active);
}

QCoro::Task<bool> AnnotationWindowController::enter()
{
    // Stays false when the operation fails before it decides.
    auto result = std::make_shared<bool>(false);
    co_await operationChain.run([this, result] { return _runEnter(*result); });
    co_return bool(*result);
}

QCoro::Task<void> AnnotationWindowController::exit()
{
    return operationChain.run([this] { return _runExit(); });
}

QCoro::Task<void> AnnotationWindowController::_runEnter(bool& result)
{
    if (_isActive) {
        result = true;
        co_return;
    }
    try {
        wm::WindowManager& manager = wm::windowManager();
        const QRect bounds = co_await manager.getBounds();
        _savedBounds = bounds;
        const bool alwaysOnTop = co_await manager.isAlwaysOnTop();
        _savedAlwaysOnTop = alwaysOnTop;
        const bool resizable = co_await manager.isResizable();
        _savedResizable = resizable;
    } catch (...) {
        _savedBounds.reset();
    }
    const bool overlay = co_await OverlayInput::setOverlayWindow(true);
    if (!overlay) {
        _savedBounds.reset();
        co_return;
    }
    setActive(true);
    const QList<Step> steps = {
        [] { return wm::windowManager().setMinimumSize(overlayMinimumSize); },
        [] { return wm::windowManager().setResizable(false); },
        [] { return wm::windowManager().setAlwaysOnTop(true); },
        [] { return wm::windowManager().setVisibleOnAllWorkspaces(true, true); },
        [] { return wm::windowManager().setTitleBarStyle(wm::TitleBarStyle::hidden, false); },
        [] { return placeOverDisplay(); },
        [] { return wm::windowManager().setHasShadow(false); },
        [] { return wm::windowManager().show(); },
    };
    co_await OperationChain::apply(steps);
    result = true;
}

QCoro::Task<void> AnnotationWindowController::_runExit()
{
    if (!_isActive)
        co_return;
    setActive(false);
    const std::optional<QRect> bounds = std::exchange(_savedBounds, std::nullopt);
    const bool alwaysOnTop = _savedAlwaysOnTop;
    const bool resizable = _savedResizable;
    // Each step runs whatever the one before answered: the window must come back even when
    // the host refuses (an error reply reads as false here).
    const bool clickThroughOff = co_await OverlayInput::setClickThrough(false);
    const QList<QRectF> none;
    const bool rectsCleared = co_await OverlayInput::setInteractiveRects(none);
    const bool overlayLeft = co_await OverlayInput::setOverlayWindow(false);
    Q_UNUSED(clickThroughOff);
    Q_UNUSED(rectsCleared);
    Q_UNUSED(overlayLeft);
    QList<Step> steps = {
        [] { return wm::windowManager().setTitleBarStyle(wm::TitleBarStyle::normal, true); },
        [] { return wm::windowManager().setVisibleOnAllWorkspaces(false, false); },
        [alwaysOnTop] { return wm::windowManager().setAlwaysOnTop(alwaysOnTop); },
        [resizable] { return wm::windowManager().setResizable(resizable); },
    };
    if (bounds)
        steps.append([rect = *bounds] { return wm::windowManager().setBounds(rect); });
    else
        steps.append([] { return fallbackSizeCentred(); });
    steps.append([] { return wm::windowManager().setMinimumSize(fullMinimumSize); });
    steps.append([] { return wm::windowManager().show(); });
    steps.append([] { return wm::windowManager().focus(); });
    co_await OperationChain::apply(steps);
}

QCoro::Task<std::optional<QRect>> AnnotationWindowController::_displayFrame()
{
    try {
        const QRect frame = co_await wm::visibleAreaUnderCursor(wm::screenGeometry());
        co_return frame;
    } catch (...) {
        co_return std::nullopt;
    }
}
