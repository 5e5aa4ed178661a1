#pragma once

#include "app/room/annotation_strokes.h"
#include "app/room/stroke_layer.h"

#include <QWidget>
#include <functional>

// The stroke layer over shared content. It paints the lesson's strokes where the shared
// picture lies, and while drawing is enabled turns mouse drags anywhere on it into packed
// points relative to that picture; otherwise mouse events pass through to what lies below.
class AnnotationOverlay : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(StrokePoint)> onBegin;
        std::function<void(StrokePoint)> onExtend;
        // The drag ended or was cancelled.
        std::function<void()> onEnd;
    };

    AnnotationOverlay(QList<AnnotStroke> strokes, bool drawingEnabled, std::optional<double> aspect, Actions actions,
                      QWidget* parent = nullptr);

    // Repaints when they differ from the strokes shown.
    void setStrokes(QList<AnnotStroke> strokes);
    void setDrawingEnabled(bool enabled);
    void setAspect(std::optional<double> aspect);

    QList<AnnotStroke> strokes() const { return strokeList; }
    bool drawingEnabled() const { return drawing; }
    std::optional<double> aspect() const { return pictureAspect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    StrokePoint pointAt(QPointF position) const;
    // Ends a drag in progress, as a release or a cancel does.
    void endDrag();

    QList<AnnotStroke> strokeList;
    // The strokes as last painted: between frames they mostly grow at the end, and a board
    // of two hundred long strokes takes longer to draw anew than a frame lasts.
    StrokeLayer layer;
    bool drawing = false;
    std::optional<double> pictureAspect;
    Actions actions;
    bool dragging = false;
};
