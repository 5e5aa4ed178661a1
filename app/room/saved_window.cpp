#include "app/room/saved_window.h"

#include "app/common/dropped_failures.h"

#include "platform/window/window_manager.h"

namespace {

constexpr QSize fullMinimumSize(880, 600);

}  // namespace

QCoro::Task<void> SavedWindow::read()
{
    try {
        wm::WindowManager& manager = wm::windowManager();
        const QRect readBounds = co_await manager.getBounds();
        bounds = readBounds;
        const bool readAlwaysOnTop = co_await manager.isAlwaysOnTop();
        alwaysOnTop = readAlwaysOnTop;
        const bool readResizable = co_await manager.isResizable();
        resizable = readResizable;
    } catch (...) {
        dropped::logFailure("Reading the window's state");
        bounds.reset();
    }
}

QList<OperationChain::Operation> SavedWindow::restoreSteps(OperationChain::Operation placeWithoutBounds) const
{
    const bool onTop = alwaysOnTop;
    const bool canResize = resizable;
    QList<OperationChain::Operation> steps = {
        [] { return wm::windowManager().setTitleBarStyle(wm::TitleBarStyle::normal, true); },
        [] { return wm::windowManager().setVisibleOnAllWorkspaces(false, false); },
        [onTop] { return wm::windowManager().setAlwaysOnTop(onTop); },
        [canResize] { return wm::windowManager().setResizable(canResize); },
    };
    if (bounds)
        steps.append([rect = *bounds] { return wm::windowManager().setBounds(rect); });
    else
        steps.append(std::move(placeWithoutBounds));
    steps.append([] { return wm::windowManager().setMinimumSize(fullMinimumSize); });
    steps.append([] { return wm::windowManager().show(); });
    steps.append([] { return wm::windowManager().focus(); });
    return steps;
}
