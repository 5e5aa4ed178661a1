#pragma once

#include "app/room/operation_chain.h"
#include "app/room/saved_window.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRect>
#include <optional>

// The annotation overlay window mode: one per process, created on first use and never
// disposed. Turns the application's one window into a borderless topmost overlay over the
// visible area of the display under the pointer, through the host's overlay mode and the
// window manager, and back. The root watches `active` to make its background transparent.
// Operations run one after another in call order; callers never see an error.
class AnnotationWindowController : public QObject {
    Q_OBJECT

public:
    static AnnotationWindowController& instance();

    bool active() const { return _isActive; }
    std::optional<QRect> savedBounds() const { return _saved.bounds; }

    // True when the window is in overlay mode afterwards (also when it already was); false
    // when the host refused or the operation failed, and then nothing visible changed.
    QCoro::Task<bool> enter();
    // Completes once the window is back in its normal form (nothing to do when it was not
    // an overlay).
    QCoro::Task<void> exit();

    // The visible area of the display under the pointer, else of the primary display; none
    // when the displays cannot be read.
    static QCoro::Task<std::optional<QRect>> _displayFrame();

Q_SIGNALS:
    void activeChanged(bool active);

protected:
    void setActive(bool active);

private:
    AnnotationWindowController() = default;

    QCoro::Task<void> _runEnter(bool& result);
    QCoro::Task<void> _runExit();

    SavedWindow _saved;
    bool _isActive = false;
    OperationChain operationChain;
    friend class AnnotationWindowTestAccess;
};
