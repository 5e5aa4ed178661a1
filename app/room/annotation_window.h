#pragma once

#include <QObject>

// The annotation overlay window mode: one per process, created on first use and never
// disposed. The root watches `active` to make its background transparent.
class AnnotationWindowController : public QObject {
    Q_OBJECT

public:
    static AnnotationWindowController& instance();

    bool active() const { return _active; }

Q_SIGNALS:
    void activeChanged(bool active);

protected:
    void setActive(bool active);

private:
    AnnotationWindowController() = default;
    bool _active = false;
    friend class AnnotationWindowTestAccess;
};
