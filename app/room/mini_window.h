#pragma once

#include "app/room/operation_chain.h"
#include "app/room/saved_window.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

// The small always-on-top call window mode: one per process, created on first use and never
// disposed. Turns the application's one window into a small call window docked at the top
// right of the display, collapses it to a bar and back, and restores the window's previous
// bounds and flags on exit. Callers never see an error: every window-manager failure is
// swallowed, and the mode flags follow the calls, not the window.
class MiniWindowController : public QObject {
    Q_OBJECT

public:
    static MiniWindowController& instance();

    // The window's bounds read on entering; none when they could not be read, and after exit.
    std::optional<QRect> savedBounds() const { return _saved.bounds; }
    bool savedAlwaysOnTop() const { return _saved.alwaysOnTop; }
    bool savedResizable() const { return _saved.resizable; }
    bool active() const { return _active; }
    bool collapsed() const { return _collapsed; }

    // Each completes when its operation, and every one queued before it, has finished.
    // Operations run strictly one after another in call order.
    QCoro::Task<void> enter();
    QCoro::Task<void> exit();
    QCoro::Task<void> setCollapsed(bool collapsed);

private:
    using Step = OperationChain::Operation;

    MiniWindowController() = default;

    // Runs `operation` once every operation queued before it has finished; its failure is
    // swallowed so that later operations always run.
    QCoro::Task<void> _serialize(OperationChain::Operation operation);
    // Runs the steps in order; the first failing one ends them, and its failure is swallowed.
    static QCoro::Task<void> _apply(QList<Step> steps);
    // Moves the window to the docked top-right position for a window of `size`; a failure
    // leaves the window where it is.
    static QCoro::Task<void> _dockTopRight(QSize size);

    QCoro::Task<void> _runEnter();
    QCoro::Task<void> _runExit();
    QCoro::Task<void> _runSetCollapsed(bool value);

    SavedWindow _saved;
    bool _active = false;
    bool _collapsed = false;
    OperationChain operationChain;

    friend class MiniWindowTestAccess;
};

// The small always-on-top call window used while sharing a screen, and the size of the full
// window that start-up and the way back from the small window use.
namespace mini_window {

// 90 % of the primary display's visible size (its full size when it reports no visible
// area), in whole pixels: the width kept within 880..1180 and the height within 600..820
// (the lower limits are the window's minimum size settings). 1180 x 820 when the display
// cannot be read. Never fails.
QCoro::Task<QSize> preferredFullWindowSize();

}  // namespace mini_window
