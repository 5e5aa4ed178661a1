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

QCoro::Task<bool> AnnotationWindowController::enter()
{
    co_return _active;
}

QCoro::Task<void> AnnotationWindowController::exit()
{
    co_return;
}
