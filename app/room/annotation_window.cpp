#include "app/room/annotation_window.h"

AnnotationWindowController& AnnotationWindowController::instance()
{
    static auto* controller = new AnnotationWindowController;
    return *controller;
}

void AnnotationWindowController::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    Q_EMIT activeChanged(active);
}
