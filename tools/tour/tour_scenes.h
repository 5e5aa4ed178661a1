#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

class QWidget;

// What the tour's scenes share: the slide a tutor shares in them, and a drag as the mouse
// gives it.
namespace tour_scenes {

QImage sharedSlide();
void drag(QWidget* target, const QList<QPointF>& points);

}  // namespace tour_scenes
