#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSize>

// The small always-on-top call window mode: one per process, never disposed. For now the
// window keeps its form: the operations only complete, and `active` stays false.
class MiniWindowController : public QObject {
    Q_OBJECT

public:
    static MiniWindowController& instance();

    bool active() const { return _active; }
    bool collapsed() const { return _collapsed; }

    QCoro::Task<void> enter();
    QCoro::Task<void> exit();
    QCoro::Task<void> setCollapsed(bool collapsed);

private:
    MiniWindowController() = default;
    bool _active = false;
    bool _collapsed = false;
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
