#pragma once

#include "app/room/room_session.h"

#include <QList>
#include <QRectF>
#include <optional>

class QPainter;

// The part of a layer of `size` that a picture of width / height `aspect` covers, centred:
// the whole layer when the aspect is missing, not finite or not positive.
QRectF contentRect(QSizeF size, std::optional<double> aspect);

// Paints strokes over a content rectangle: clipped to it, widths relative to its shorter
// side, later strokes over earlier ones.
class StrokePainter {
public:
    StrokePainter(QList<AnnotStroke> strokes, QRectF content) : strokes(std::move(strokes)), content(content) {}
    void paint(QPainter& painter) const;

private:
    QList<AnnotStroke> strokes;
    QRectF content;
};

// What must be painted over strokes already painted to show `now`, when `now` only adds to
// them: further points of the last painted stroke (from its last painted point on) and
// strokes after it. None when anything else changed.
std::optional<QList<AnnotStroke>> growthSince(const QList<AnnotStroke>& painted, const QList<AnnotStroke>& now);
