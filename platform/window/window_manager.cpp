#include "platform/window/window_manager.h"

#include "platform/window/window_error.h"

namespace wm {

namespace {

WindowManager* installed = nullptr;

}  // namespace

QCoro::Task<> WindowManager::waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback)
{
    co_await readyToShow();
    // Each answer is bound to a local first: with g++ 12 and QCoro 0.8, a co_await inside an
    // if condition crashed once the coroutine had been suspended before.
    const bool fullScreen = co_await isFullScreen();
    if (fullScreen)
        co_await setFullScreen(false);
    const bool maximized = co_await isMaximized();
    if (maximized)
        co_await unmaximize();
    const bool minimized = co_await isMinimized();
    if (minimized)
        co_await restore();
    if (options.size)
        co_await setSize(*options.size);
    if (options.center)
        co_await center();
    if (options.minimumSize)
        co_await setMinimumSize(*options.minimumSize);
    if (options.title)
        co_await setTitle(*options.title);
    if (callback)
        co_await callback();
}

QPoint alignedPosition(const QRect& area, QSize size, Alignment alignment)
{
    const int left = area.left();
    const int top = area.top();
    const int right = area.left() + area.width() - size.width();
    const int bottom = area.top() + area.height() - size.height();
    switch (alignment) {
    case Alignment::topLeft:
        return {left, top};
    case Alignment::topRight:
        return {right, top};
    case Alignment::bottomLeft:
        return {left, bottom};
    case Alignment::bottomRight:
        return {right, bottom};
    case Alignment::center:
        break;
    }
    return {left + (area.width() - size.width()) / 2, top + (area.height() - size.height()) / 2};
}

WindowManager& windowManager()
{
    if (!installed)
        throw WindowError("no window manager is installed");
    return *installed;
}

void setWindowManager(WindowManager* manager)
{
    installed = manager;
}

}  // namespace wm
