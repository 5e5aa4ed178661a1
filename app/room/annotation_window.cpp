#include "app/room/annotation_window.h"

#include "app/room/overlay_input.h"
#include "platform/window/screen_geometry.h"
#include "platform/window/window_manager.h"

namespace {

constexpr QSize overlayMinimumSize(400, 64);
constexpr QSize fallbackSize(880, 600);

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
    // Made before the co_await: g++ 12 destroys a capturing lambda made inside one twice.
    Step entering = [this, result] { return _runEnter(*result); };
    co_await operationChain.run(std::move(entering));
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
    co_await _saved.read();
    const bool overlay = co_await OverlayInput::setOverlayWindow(true);
    if (!overlay) {
        _saved.bounds.reset();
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
    const SavedWindow saved = _saved;
    // Each step runs whatever the one before answered: the window must come back even when
    // the host refuses (an error reply reads as false here).
    const bool clickThroughOff = co_await OverlayInput::setClickThrough(false);
    const QList<QRectF> none;
    const bool rectsCleared = co_await OverlayInput::setInteractiveRects(none);
    const bool overlayLeft = co_await OverlayInput::setOverlayWindow(false);
    Q_UNUSED(clickThroughOff);
    Q_UNUSED(rectsCleared);
    Q_UNUSED(overlayLeft);
    // The overlay turned the shadow off; the window's normal form has it.
    const QList<Step> steps = QList<Step>{[] { return wm::windowManager().setHasShadow(true); }}
                              + saved.restoreSteps([] { return fallbackSizeCentred(); });
    co_await OperationChain::apply(steps);
    _saved.bounds.reset();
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
