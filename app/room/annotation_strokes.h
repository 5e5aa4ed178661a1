#pragma once

#include "app/room/room_session.h"

#include <QList>
#include <QRectF>
#include <QRgb>
#include <optional>

class QPainter;

// The part of a layer of `size` that a picture of width / height `aspect` covers, centred:
// the whole layer when the aspect is missing, not finite or not positive.
QRectF contentRect(QSizeF size, std::optional<double> aspect);

// A stroke's colour from its "#RRGGBB" text; the highlighter yellow when the text is not one.
QRgb strokeColor(const QString& text);
// A stroke's pen width in pixels for a picture whose shorter side is `shorterSide` pixels:
// `width` is a fraction of that side, kept within 1.5..64 px.
double strokePenWidth(double width, double shorterSide);
// Where a stroke point lies over a picture at `content`; NaN stays NaN (such a point has
// no place), absurdly distant points are brought within what drawing handles.
QPointF strokePointOn(StrokePoint point, QRectF content);

// Paints strokes through a QPainter, stroking each as a path: clipped to the content
// rectangle, widths relative to its shorter side, later strokes over earlier ones. This is
// the plain way to draw them on any paint device; the stroke layer (stroke_layer.h) draws
// the same picture far faster for the live board.
class StrokePainter {
public:
    StrokePainter(QList<AnnotStroke> strokes, QRectF content) : strokes(std::move(strokes)), content(content) {}
    void paint(QPainter& painter) const;

private:
    QList<AnnotStroke> strokes;
    QRectF content;
};
