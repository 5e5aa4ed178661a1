#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// The annotation overlay window mode: one per process, created on first use and never
// disposed. The root watches `active` to make its background transparent.
class AnnotationWindowController : public QObject {
    Q_OBJECT

public:
    static AnnotationWindowController& instance();

    bool active() const { return _active; }

    // True when the window is in overlay mode afterwards. For now the window never becomes
    // an overlay, so the answer is false and annotation stays inside the normal window.
    QCoro::Task<bool> enter();
    // Completes once the window is back in its normal form; nothing to undo for now.
    QCoro::Task<void> exit();

Q_SIGNALS:
    void activeChanged(bool active);

protected:
    void setActive(bool active);

private:
    AnnotationWindowController() = default;
    bool _active = false;
    friend class AnnotationWindowTestAccess;
};
