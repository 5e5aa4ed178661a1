#pragma once

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace wm {

enum class TitleBarStyle { normal, hidden };

// Where calcWindowPosition places a window inside a display's visible area.
enum class Alignment { topLeft, topRight, bottomLeft, bottomRight, center };

// What waitUntilReadyToShow applies to the window before it runs its callback.
struct WindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<QSize> minimumSize;
    std::optional<QString> title;
};

// The program's one main window. Sizes, bounds and positions are logical pixels of the
// window's client area (what the program draws; a title bar the window system draws lies
// around it), so that bounds read and set again put the window back to the pixel whatever
// the decorations. Every call may fail with wm::WindowError.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<> ensureInitialized() = 0;

    // Waits until the window can be shown, then, each step awaited: leaves full-screen mode,
    // un-maximises and restores the window when it is in such a state, and applies the
    // options (size, centre, minimum size, title, in this order); then awaits the callback.
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback);

    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<> setFullScreen(bool fullScreen) = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<> unmaximize() = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<> restore() = 0;

    virtual QCoro::Task<QRect> getBounds() = 0;
    virtual QCoro::Task<QSize> getSize() = 0;
    virtual QCoro::Task<> setBounds(QRect bounds) = 0;
    virtual QCoro::Task<> setSize(QSize size) = 0;
    virtual QCoro::Task<> setPosition(QPoint position) = 0;
    virtual QCoro::Task<> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<> setTitle(QString title) = 0;

    virtual QCoro::Task<> setResizable(bool resizable) = 0;
    virtual QCoro::Task<bool> isResizable() = 0;
    virtual QCoro::Task<> setAlwaysOnTop(bool alwaysOnTop) = 0;
    virtual QCoro::Task<bool> isAlwaysOnTop() = 0;
    virtual QCoro::Task<> setVisibleOnAllWorkspaces(bool visible, bool visibleOnFullScreen) = 0;
    virtual QCoro::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
    virtual QCoro::Task<> setHasShadow(bool hasShadow) = 0;

    // Centres the window in the visible area of the display under the pointer (else the
    // primary display).
    virtual QCoro::Task<> center() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;
    // Lets the user move the window with the pointer button that is held down now.
    virtual QCoro::Task<> startDragging() = 0;

    // The top-left position of a window of `size` aligned in the visible area of the display
    // under the pointer (else the primary display).
    virtual QCoro::Task<QPoint> calcWindowPosition(QSize size, Alignment alignment) = 0;

protected:
    // Completes once the window exists and can be shown.
    virtual QCoro::Task<> readyToShow() = 0;
};

// The position of a window of `size` aligned inside `area`.
QPoint alignedPosition(const QRect& area, QSize size, Alignment alignment);

// The window manager in use; throws wm::WindowError when none is installed.
WindowManager& windowManager();
// Installs the window manager (not owned); nullptr removes it.
void setWindowManager(WindowManager* manager);

}  // namespace wm
