#pragma once

#include "app/room/room_session.h"
#include "app/room/stroke_raster.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <vector>

// The lesson's strokes as one picture kept from frame to frame. A frame draws only what
// changed: the new points of the stroke being drawn and new strokes on top; where strokes went
// away (the oldest dropped at the limit, a drawer's strokes cleared) or changed under others,
// only the tiles they touched are drawn again, from every stroke that reaches into them.
// Everything is drawn anew when the layer's size, pixel ratio or picture area changes.
class StrokeLayer {
public:
    // The picture of `strokes` over `content` (in the layer's logical pixels) on a layer of
    // `pixels` device pixels at `ratio`.
    const QImage& picture(const QList<AnnotStroke>& strokes, QRectF content, QSize pixels, qreal ratio);

private:
    // A stroke as placed on the picture: device pixels, simplified.
    struct Placed {
        // What it was placed from.
        QList<StrokePoint> points;
        QString color;
        double width = 0;
        // Where it lies.
        QList<QPointF> line;
        QRect bounds;
        double radius = 0;
        QRgb rgb = 0;
    };

    static bool placedFrom(const Placed& placed, const AnnotStroke& stroke);
    const Placed& placed(const AnnotStroke& stroke);
    Placed place(const AnnotStroke& stroke, qsizetype from = 0) const;
    void redrawAll(const QList<AnnotStroke>& strokes);
    // False when `now` is not the painted strokes with some removed, changed, grown or added
    // (a stroke key twice, or strokes in another order): then everything is drawn anew.
    bool redrawChanges(const QList<AnnotStroke>& now);

    static constexpr int bandsPerThread = 8;
    static constexpr int maxBands = 64;

    QImage image;
    StrokeRaster raster;
    // One per band of a whole redraw.
    std::vector<StrokeRaster> bands;
    QList<AnnotStroke> painted;
    // The picture area in device pixels, and the pixels strokes may cover.
    QRectF area;
    QRect clip;
    double shorterSide = 0;
    qreal ratio = 1;
    QHash<QString, Placed> placements;
};
