#pragma once

#include "platform/window/window_manager.h"

#include <QPointer>
#include <QWidget>

namespace wm {

// The window manager over a top-level QWidget (not owned). Positions come from the installed
// screen geometry (wm::screenGeometry()).
//
// What Qt cannot do everywhere is done as nearly as it can be:
// - resizable off fixes the window at its current size; sizes set afterwards fix it anew;
// - visibility on all workspaces has no portable Qt form, so that request succeeds and
//   changes nothing;
// - the shadow maps to Qt::NoDropShadowWindowHint, honoured where the window system draws
//   shadows itself;
// - a hidden title bar is a frameless window; a normal one without buttons keeps its title
//   but drops the minimise, maximise and close buttons.
// Bounds are those of the client area: the frame a window manager draws around it is known
// only some time after the window is (re-)created, and changes as the title bar comes and
// goes, so bounds of the frame could not be read back the way they were set.
// Changing window flags re-creates the native window, which hides it: a window that was
// shown is shown again at the bounds it had.
class QtWindowManager : public WindowManager {
public:
    explicit QtWindowManager(QWidget* window);

    QCoro::Task<> ensureInitialized() override;

    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<> setFullScreen(bool fullScreen) override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<> unmaximize() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<> restore() override;

    QCoro::Task<QRect> getBounds() override;
    QCoro::Task<QSize> getSize() override;
    QCoro::Task<> setBounds(QRect bounds) override;
    QCoro::Task<> setSize(QSize size) override;
    QCoro::Task<> setPosition(QPoint position) override;
    QCoro::Task<> setMinimumSize(QSize size) override;
    QCoro::Task<> setTitle(QString title) override;

    QCoro::Task<> setResizable(bool resizable) override;
    QCoro::Task<bool> isResizable() override;
    QCoro::Task<> setAlwaysOnTop(bool alwaysOnTop) override;
    QCoro::Task<bool> isAlwaysOnTop() override;
    QCoro::Task<> setVisibleOnAllWorkspaces(bool visible, bool visibleOnFullScreen) override;
    QCoro::Task<> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
    QCoro::Task<> setHasShadow(bool hasShadow) override;

    QCoro::Task<> center() override;
    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> startDragging() override;

    QCoro::Task<QPoint> calcWindowPosition(QSize size, Alignment alignment) override;

protected:
    QCoro::Task<> readyToShow() override;

private:
    QWidget& requireWindow() const;
    void setWindowStateFlag(Qt::WindowState state, bool on);
    void changeFlags(Qt::WindowFlags add, Qt::WindowFlags remove);
    // Resizes the client area to `size`, honouring the resizable setting.
    void resizeTo(QSize size);
    void moveTo(QPoint position);
    void applySizeLimits();

    QPointer<QWidget> window;
    bool resizable = true;
    QSize minimumSize;
};

}  // namespace wm
