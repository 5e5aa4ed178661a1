#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

// Square tiles of a picture, each marked or not: the parts of a cached picture that must be
// drawn again after strokes under them went away.
class TileMask {
public:
    static constexpr int tileSize = 16;

    TileMask() = default;
    explicit TileMask(QSize pixels);

    // Marks every tile that a line of round ends and joins through `points`, `radius` pixels
    // wide on each side, may touch within `bounds`.
    void markPolyline(const QList<QPointF>& points, double radius, QRect bounds);
    bool isEmpty() const { return marked.isEmpty(); }
    // Whether a marked tile lies within `reach` pixels of the box around a and b.
    bool marksNear(QPointF a, QPointF b, double reach) const;
    bool isMarked(int column, int row) const { return tiles[std::size_t(row) * columns + column] != 0; }
    // The marked tiles' pixels, made transparent.
    void clearIn(QImage& image) const;
    int countMarked() const;
    // Pixels of the marked tiles.
    QRect bounds() const { return marked; }

private:
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> tiles;
    QRect marked;
};

// Draws antialiased lines with round ends and joins, of one opaque colour, into an image in
// ARGB32 premultiplied form. Each line is the union of its segments' capsules, so joins
// and overlaps of one line are covered once (as a path fill would) and the picture is the
// same as a stroked polyline's, at a small part of the cost: a board of 200 strokes of 500
// points is drawn anew in a few tens of milliseconds, where stroking paths takes half a
// second. Coverage is the pixel centre's distance from the line's edge.
class StrokeRaster {
public:
    // Draws into `image` (kept as it is otherwise), only inside `clip` and, when given, the
    // marked tiles of `mask`. Rasters may draw disjoint rows of one image on several threads
    // at once once each has begun on the image's own thread.
    void begin(QImage* image, QRect clip, const TileMask* mask = nullptr);
    // A line through `points` in the image's pixels, `radius` pixels on each side of it; a
    // single point is a dot.
    void drawPolyline(const QList<QPointF>& points, double radius, QRgb color);
    // Whether anything drawn within `bounds` can show.
    bool reaches(QRect bounds) const { return clipRect.intersects(bounds); }

private:
    // What every row of a segment's pixels needs of it, worked out once.
    struct Segment {
        Segment(QPointF a, QPointF b);
        QPointF a;
        float dx;
        float dy;
        float inverse;  // of its squared length; 0 for a dot
    };

    void drawSegment(QPointF a, QPointF b, bool startDisc, double radius);
    void fillSpan(int y, int x0, int x1, const Segment& segment);
    void prepareAmounts(double radius);
    void prepareColor(QRgb color);

    uchar* firstLine = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    QRect clipRect;
    const TileMask* tiles = nullptr;
    // Per pixel of the clip's rows (from `firstRow`), the line that last covered it (upper 24
    // bits) and how much (lower 8), so that a pixel covered twice by one line takes the
    // larger coverage and not both.
    std::vector<std::uint32_t> coverage;
    int firstRow = 0;
    std::uint32_t line = 0;
    // Coverage by squared distance from the line, for the radius last drawn.
    std::vector<std::uint8_t> amountBySquare;
    float amountScale = 0;
    double amountRadius = 0;
    // The line's colour as it shows over a pixel by how much of the pixel it keeps (in
    // 256ths), for the colour last drawn.
    std::array<QRgb, 256> colorShares{};
    QRgb sharesColor = 0;
};

// A line's points with those dropped that move it by less than `tolerance` pixels, so long
// strokes drawn point by point cost what their shape needs. Points that are not numbers go.
QList<QPointF> simplifiedLine(const QList<QPointF>& points, double tolerance);
