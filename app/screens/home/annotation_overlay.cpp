#include "app/screens/home/annotation_overlay.h"

#include <QMouseEvent>
#include <QPainter>

AnnotationOverlay::AnnotationOverlay(QList<AnnotStroke> strokes, bool drawingEnabled, std::optional<double> aspect,
                                     Actions actions, QWidget* parent)
    : QWidget(parent), strokeList(std::move(strokes)), pictureAspect(aspect), actions(std::move(actions))
{
    setDrawingEnabled(drawingEnabled);
}

void AnnotationOverlay::setStrokes(QList<AnnotStroke> strokes)
{
    // Room events that are not about strokes (chat, hands, tiles) hand over the same list.
    if (strokes == strokeList)
        return;
    strokeList = std::move(strokes);
    update();
}

void AnnotationOverlay::setDrawingEnabled(bool enabled)
{
    if (!enabled)
        endDrag();
    drawing = enabled;
    // A layer that does not draw lets clicks reach the controls below it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    if (enabled)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
}

void AnnotationOverlay::setAspect(std::optional<double> aspect)
{
    if (std::exchange(pictureAspect, aspect) != aspect)
        update();
}

StrokePoint AnnotationOverlay::pointAt(QPointF position) const
{
    // Positions outside the picture land on its edge (packed clamps).
    const QRectF content = contentRect(size(), pictureAspect);
    return StrokePoint::packed((position.x() - content.left()) / content.width(),
                               (position.y() - content.top()) / content.height());
}

void AnnotationOverlay::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const QImage& picture = layer.picture(strokeList, contentRect(size(), pictureAspect), pixels, ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
}

void AnnotationOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!drawing || event->button() != Qt::LeftButton || dragging) {
        event->ignore();
        return;
    }
    dragging = true;
    if (actions.onBegin)
        actions.onBegin(pointAt(event->position()));
}

void AnnotationOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        event->ignore();
        return;
    }
    if (actions.onExtend)
        actions.onExtend(pointAt(event->position()));
}

void AnnotationOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    endDrag();
}

void AnnotationOverlay::hideEvent(QHideEvent* event)
{
    endDrag();
    QWidget::hideEvent(event);
}

void AnnotationOverlay::endDrag()
{
    if (!std::exchange(dragging, false))
        return;
    if (actions.onEnd)
        actions.onEnd();
}
