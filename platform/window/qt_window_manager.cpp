#include "platform/window/qt_window_manager.h"

#include "platform/window/screen_geometry.h"
#include "platform/window/window_error.h"

#include <QCoro/QCoroTimer>
#include <QWindow>
#include <chrono>

namespace wm {

namespace {

constexpr Qt::WindowFlags buttonHints =
    Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// QWidget re-creates its native window for new flags but keeps the buffer it paints into,
// made for the old window's visual: a window whose translucency changed in between gets a
// buffer of the wrong depth, which the X server refuses on every repaint. Destroying the
// widget's native window lets the buffer go with it, so the next show builds both for the
// window's present attributes. (destroy() is protected; naming it through a subclass is
// the one way to reach it from outside.)
class NativeWindow : public QWidget {
public:
    static void destroyOf(QWidget& window) { (window.*&NativeWindow::destroy)(true, true); }
};

}  // namespace

QtWindowManager::QtWindowManager(QWidget* window)
    : window(window)
{
}

QWidget& QtWindowManager::requireWindow() const
{
    if (!window)
        throw WindowError("the main window is gone");
    return *window;
}

QCoro::Task<> QtWindowManager::ensureInitialized()
{
    requireWindow();
    co_return;
}

QCoro::Task<> QtWindowManager::readyToShow()
{
    requireWindow();
    // Widgets finish their set-up (layouts, style polish) from the event loop; one turn of it
    // gives a window whose size hints and native handle are settled.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QWidget& w = requireWindow();
    w.ensurePolished();
    // Creating the native window lets the window system place it on a screen before it shows.
    w.winId();
}

void QtWindowManager::setWindowStateFlag(Qt::WindowState state, bool on)
{
    QWidget& w = requireWindow();
    const Qt::WindowStates states = w.windowState();
    w.setWindowState(on ? states | state : states & ~Qt::WindowStates(state));
}

void QtWindowManager::changeFlags(Qt::WindowFlags add, Qt::WindowFlags remove)
{
    QWidget& w = requireWindow();
    const Qt::WindowFlags flags = (w.windowFlags() | add) & ~remove;
    if (flags == w.windowFlags())
        return;
    const bool wasVisible = w.isVisible();
    const QRect geometry = w.geometry();
    const Qt::WindowStates states = w.windowState();
    if (w.testAttribute(Qt::WA_WState_Created)) {
        w.hide();
        NativeWindow::destroyOf(w);
    }
    w.setWindowFlags(flags);
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        w.setGeometry(geometry);
    w.setWindowState(states);
    if (wasVisible)
        w.show();
}

void QtWindowManager::resizeTo(QSize size)
{
    QWidget& w = requireWindow();
    if (resizable)
        w.resize(size);
    else
        w.setFixedSize(size);
}

void QtWindowManager::moveTo(QPoint position)
{
    // QWidget::move places the frame, by margins that are unknown (or those of the title
    // bar just taken away) until the window system has framed the re-created window;
    // placing the client area needs none of them.
    QWidget& w = requireWindow();
    w.setGeometry(QRect(position, w.size()));
}

void QtWindowManager::applySizeLimits()
{
    QWidget& w = requireWindow();
    if (resizable) {
        w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w.setMinimumSize(minimumSize.isValid() ? minimumSize : QSize(0, 0));
    } else {
        w.setFixedSize(w.size());
    }
}

QCoro::Task<bool> QtWindowManager::isFullScreen() { co_return requireWindow().isFullScreen(); }
QCoro::Task<> QtWindowManager::setFullScreen(bool fullScreen)
{
    setWindowStateFlag(Qt::WindowFullScreen, fullScreen);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isMaximized() { co_return requireWindow().isMaximized(); }
QCoro::Task<> QtWindowManager::unmaximize()
{
    setWindowStateFlag(Qt::WindowMaximized, false);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isMinimized() { co_return requireWindow().isMinimized(); }
QCoro::Task<> QtWindowManager::restore()
{
    setWindowStateFlag(Qt::WindowMinimized, false);
    co_return;
}

QCoro::Task<QRect> QtWindowManager::getBounds() { co_return requireWindow().geometry(); }
QCoro::Task<QSize> QtWindowManager::getSize() { co_return requireWindow().size(); }

QCoro::Task<> QtWindowManager::setBounds(QRect bounds)
{
    resizeTo(bounds.size());
    moveTo(bounds.topLeft());
    co_return;
}

QCoro::Task<> QtWindowManager::setSize(QSize size)
{
    resizeTo(size);
    co_return;
}

QCoro::Task<> QtWindowManager::setPosition(QPoint position)
{
    moveTo(position);
    co_return;
}

QCoro::Task<> QtWindowManager::setMinimumSize(QSize size)
{
    minimumSize = size;
    applySizeLimits();
    co_return;
}

QCoro::Task<> QtWindowManager::setTitle(QString title)
{
    requireWindow().setWindowTitle(title);
    co_return;
}

QCoro::Task<> QtWindowManager::setResizable(bool value)
{
    resizable = value;
    applySizeLimits();
    co_return;
}

QCoro::Task<bool> QtWindowManager::isResizable()
{
    requireWindow();
    co_return resizable;
}

QCoro::Task<> QtWindowManager::setAlwaysOnTop(bool alwaysOnTop)
{
    if (alwaysOnTop)
        changeFlags(Qt::WindowStaysOnTopHint, {});
    else
        changeFlags({}, Qt::WindowStaysOnTopHint);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isAlwaysOnTop()
{
    co_return requireWindow().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QCoro::Task<> QtWindowManager::setVisibleOnAllWorkspaces(bool, bool)
{
    requireWindow();
    co_return;
}

QCoro::Task<> QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible)
{
    if (style == TitleBarStyle::hidden)
        changeFlags(Qt::FramelessWindowHint, {});
    else if (windowButtonsVisible)
        changeFlags({}, Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint | buttonHints);
    else
        changeFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint, Qt::FramelessWindowHint | buttonHints);
    co_return;
}

QCoro::Task<> QtWindowManager::setHasShadow(bool hasShadow)
{
    if (hasShadow)
        changeFlags({}, Qt::NoDropShadowWindowHint);
    else
        changeFlags(Qt::NoDropShadowWindowHint, {});
    co_return;
}

QCoro::Task<> QtWindowManager::center()
{
    const QPointer<QWidget> guard = window;
    const QSize size = requireWindow().size();
    const QPoint position = co_await calcWindowPosition(size, Alignment::center);
    if (!guard)
        throw WindowError("the main window is gone");
    moveTo(position);
}

QCoro::Task<> QtWindowManager::show()
{
    requireWindow().show();
    co_return;
}

QCoro::Task<> QtWindowManager::focus()
{
    QWidget& w = requireWindow();
    w.raise();
    w.activateWindow();
    co_return;
}

QCoro::Task<> QtWindowManager::startDragging()
{
    QWindow* handle = requireWindow().windowHandle();
    if (!handle || !handle->startSystemMove())
        throw WindowError("the window system cannot move the window now");
    co_return;
}

QCoro::Task<QPoint> QtWindowManager::calcWindowPosition(QSize size, Alignment alignment)
{
    const QRect area = co_await visibleAreaUnderCursor(screenGeometry());
    co_return alignedPosition(area, size, alignment);
}

}  // namespace wm
