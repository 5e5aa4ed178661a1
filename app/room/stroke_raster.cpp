#include "app/room/stroke_raster.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The capsule of radius `reach` around the segment a-b, with what every row's crossing
// needs worked out once.
struct Capsule {
    Capsule(QPointF a, QPointF b, double reach, bool startDisc)
        : a(a), b(b), reach(reach), startDisc(startDisc), dx(b.x() - a.x()), dy(b.y() - a.y()),
          length2(dx * dx + dy * dy), across(reach * std::sqrt(length2)), overDx(dx != 0 ? 1 / dx : 0),
          overDy(dy != 0 ? 1 / dy : 0)
    {
    }

    // Where the horizontal line at height `row` crosses the capsule: it is convex, so that
    // is the hull of where the line crosses the two end discs and the band between them.
    // Without `startDisc` the disc around a is left out: a line's segments after its first
    // start where the one before ended, whose end disc covers it.
    bool crossing(double row, double& left, double& right) const
    {
        left = qInf();
        right = -qInf();
        const auto disc = [&](QPointF centre) {
            const double height = row - centre.y();
            const double halfWidth2 = reach * reach - height * height;
            if (halfWidth2 > 0) {
                const double halfWidth = std::sqrt(halfWidth2);
                left = std::min(left, centre.x() - halfWidth);
                right = std::max(right, centre.x() + halfWidth);
            }
        };
        if (startDisc)
            disc(a);
        disc(b);
        if (length2 > 0) {
            const double height = row - a.y();
            double low = -qInf();
            double high = qInf();
            const auto within = [&](double from, double to) {
                low = std::max(low, a.x() + std::min(from, to));
                high = std::min(high, a.x() + std::max(from, to));
            };
            // Closer to the segment's line than `reach`: |(x - ax) dy - height dx| < reach * length.
            // Rows take a multiplication where a division would cost several times as much.
            if (dy != 0)
                within((height * dx - across) * overDy, (height * dx + across) * overDy);
            else if (std::abs(height) >= reach)
                low = qInf();
            // Beside the segment rather than beyond an end: 0 <= (x - ax) dx + height dy <= length2.
            if (dx != 0)
                within(-height * dy * overDx, (length2 - height * dy) * overDx);
            else if (height * dy < 0 || height * dy > length2)
                low = qInf();
            if (low < high) {
                left = std::min(left, low);
                right = std::max(right, high);
            }
        }
        return left < right;
    }

    QPointF a;
    QPointF b;
    double reach;
    bool startDisc;
    double dx;
    double dy;
    double length2;
    double across;
    double overDx;
    double overDy;
};

int floorToInt(double value)
{
    const int truncated = int(value);
    return truncated - (value < truncated ? 1 : 0);
}

int ceilToInt(double value)
{
    const int truncated = int(value);
    return truncated + (value > truncated ? 1 : 0);
}

// Calls span(y, x0, x1) for each pixel row of `bounds` with the pixels [x0, x1) whose
// centres lie within `reach` of the segment a-b (of the part after a's disc without
// `startDisc`).
template <typename Span>
void forEachRowOfCapsule(QPointF a, QPointF b, double reach, bool startDisc, QRect bounds, Span&& span)
{
    const double top = std::min(a.y(), b.y()) - reach;
    const double bottom = std::max(a.y(), b.y()) + reach;
    const int y0 = std::max(bounds.top(), int(std::floor(std::max(top, double(bounds.top())))));
    const int y1 = std::min(bounds.bottom() + 1, int(std::ceil(std::min(bottom, double(bounds.bottom() + 1)))));
    if (y0 >= y1)
        return;
    const Capsule capsule(a, b, reach, startDisc);
    for (int y = y0; y < y1; ++y) {
        double left = 0;
        double right = 0;
        if (!capsule.crossing(y + 0.5, left, right))
            continue;
        // Pixels whose centres (x + 0.5) lie inside; the edges are brought within the bounds
        // first, so that they convert to whole numbers without a call per row.
        const double outerLeft = double(bounds.left() - 1);
        const double outerRight = double(bounds.right() + 1);
        const int first = std::max(floorToInt(std::clamp(left - 0.5, outerLeft, outerRight)) + 1, bounds.left());
        const int end = std::min(ceilToInt(std::clamp(right - 0.5, outerLeft, outerRight)), bounds.right() + 1);
        if (first < end)
            span(y, first, end);
    }
}

// Squared distances from the segment a-b, for many points.
struct Chord {
    Chord(QPointF a, QPointF b)
        : a(a), dx(b.x() - a.x()), dy(b.y() - a.y()), length2(dx * dx + dy * dy), inverse(length2 > 0 ? 1 / length2 : 0)
    {
    }
    double squaredDistance(QPointF p) const
    {
        const double px = p.x() - a.x();
        const double py = p.y() - a.y();
        const double along = px * dx + py * dy;
        // Beyond an end, the distance is to that end; beside the chord, across it (most
        // points, for which this is the whole cost).
        if (along <= 0)
            return px * px + py * py;
        if (along >= length2) {
            const double ex = px - dx;
            const double ey = py - dy;
            return ex * ex + ey * ey;
        }
        const double across = px * dy - py * dx;
        return across * across * inverse;
    }

    QPointF a;
    double dx;
    double dy;
    double length2;
    double inverse;
};

// How much of the picture under a pixel stays, in 256ths, where a line covers `to`/255 of it
// for the first time: the common case, read from a table.
constexpr std::array<std::uint16_t, 256> firstKeep = [] {
    std::array<std::uint16_t, 256> keep{};
    for (int to = 0; to < 256; ++to)
        keep[std::size_t(to)] = std::uint16_t(((255 - to) * 257 + 128) >> 8);
    return keep;
}();

// The same where the line covered `from`/255 of the pixel already and now covers `to`/255:
// what is left of the original under the pixel is scaled, so the pixel ends as `to` alone
// would have left it.
std::uint32_t raisedKeep(int from, int to)
{
    return std::uint32_t(((255 - to) * 256 + (255 - from) / 2) / (255 - from));
}

// Over `under` (premultiplied), the line's colour at a coverage that keeps `keep`/256 of what
// is under it: `colorShares[keep]` plus that share of `under`, two channels at a time, each
// in 16 bits that the product never overflows (and each channel's sum stays within 255).
QRgb blended(QRgb under, std::uint32_t keep, const QRgb* colorShares)
{
    const std::uint32_t redBlue = (((under & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
    const std::uint32_t alphaGreen = (((under >> 8) & 0xFF00FFu) * keep) & 0xFF00FF00u;
    return colorShares[keep] + (alphaGreen | redBlue);
}

}  // namespace

TileMask::TileMask(QSize pixels)
    : columns((pixels.width() + tileSize - 1) / tileSize),
      rows((pixels.height() + tileSize - 1) / tileSize),
      tiles(std::size_t(std::max(columns, 0)) * std::max(rows, 0), 0)
{
}

void TileMask::markPolyline(const QList<QPointF>& points, double radius, QRect bounds)
{
    bounds &= QRect(0, 0, columns * tileSize, rows * tileSize);
    const double reach = radius + 1;
    auto mark = [this](int y, int x0, int x1) {
        const int row = y / tileSize;
        const int first = x0 / tileSize;
        const int last = (x1 - 1) / tileSize;
        std::fill(tiles.begin() + std::size_t(row) * columns + first, tiles.begin() + std::size_t(row) * columns + last + 1, 1);
        marked |= QRect(first * tileSize, row * tileSize, (last - first + 1) * tileSize, tileSize);
    };
    if (points.size() == 1)
        forEachRowOfCapsule(points[0], points[0], reach, true, bounds, mark);
    for (qsizetype i = 1; i < points.size(); ++i)
        forEachRowOfCapsule(points[i - 1], points[i], reach, i == 1, bounds, mark);
}

bool TileMask::marksNear(QPointF a, QPointF b, double reach) const
{
    const auto tileOf = [](double pixel, int tiles) {
        return int(std::clamp(std::floor(pixel / tileSize), -1.0, double(tiles)));
    };
    const int left = std::max(0, tileOf(std::min(a.x(), b.x()) - reach, columns));
    const int right = std::min(columns - 1, tileOf(std::max(a.x(), b.x()) + reach, columns));
    const int top = std::max(0, tileOf(std::min(a.y(), b.y()) - reach, rows));
    const int bottom = std::min(rows - 1, tileOf(std::max(a.y(), b.y()) + reach, rows));
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (isMarked(column, row))
                return true;
        }
    }
    return false;
}

void TileMask::clearIn(QImage& image) const
{
    const int bytes = tileSize * 4;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!isMarked(column, row))
                continue;
            const QRect tile = QRect(column * tileSize, row * tileSize, tileSize, tileSize) & image.rect();
            for (int y = tile.top(); y <= tile.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + tile.left(), std::min(bytes / 4, tile.width()), 0u);
        }
    }
}

int TileMask::countMarked() const
{
    return int(std::count(tiles.cbegin(), tiles.cend(), 1));
}

void StrokeRaster::begin(QImage* image, QRect clip, const TileMask* mask)
{
    clipRect = clip & image->rect();
    if (mask)
        clipRect &= mask->bounds();
    tiles = mask;
    // Taken here, on the thread that owns the image, so that rasters drawing other rows of it
    // on other threads only ever write pixels.
    firstLine = image->bits();
    bytesPerLine = image->bytesPerLine();
    width = image->width();
    firstRow = clipRect.top();
    const std::size_t pixels = std::size_t(width) * std::max(clipRect.height(), 0);
    // Marks left by earlier lines never match a later line's, so the table is only made
    // anew when it is too small.
    if (coverage.size() < pixels) {
        coverage.assign(pixels, 0);
        line = 0;
    }
}

void StrokeRaster::drawPolyline(const QList<QPointF>& points, double radius, QRgb color)
{
    if (!firstLine || points.isEmpty() || clipRect.isEmpty())
        return;
    // Marks older than this line's count as no coverage; when the count runs out, every
    // mark is forgotten at once.
    if (++line >= (1u << 24)) {
        std::fill(coverage.begin(), coverage.end(), 0);
        line = 1;
    }
    prepareAmounts(radius);
    prepareColor(color);
    const QPointF* at = points.constData();
    if (points.size() == 1)
        drawSegment(at[0], at[0], true, radius);
    for (qsizetype i = 1; i < points.size(); ++i)
        drawSegment(at[i - 1], at[i], i == 1, radius);
}

void StrokeRaster::drawSegment(QPointF a, QPointF b, bool startDisc, double radius)
{
    // A raster drawing one band of a picture passes over the segments of a line that lie
    // above or below it at once.
    const double reach = radius + 0.5;
    if (std::max(a.y(), b.y()) + reach < clipRect.top() || std::min(a.y(), b.y()) - reach > clipRect.bottom() + 1)
        return;
    // Redrawing under a mask, most segments of a line across the board lie far from every
    // marked tile: passing them over before walking their rows keeps such a frame short.
    if (tiles && !tiles->marksNear(a, b, reach))
        return;
    const Segment segment(a, b);
    forEachRowOfCapsule(a, b, reach, startDisc, clipRect, [&](int y, int x0, int x1) {
        if (!tiles) {
            fillSpan(y, x0, x1, segment);
            return;
        }
        const int row = y / TileMask::tileSize;
        for (int column = x0 / TileMask::tileSize; column <= (x1 - 1) / TileMask::tileSize; ++column) {
            if (tiles->isMarked(column, row))
                fillSpan(y, std::max(x0, column * TileMask::tileSize), std::min(x1, (column + 1) * TileMask::tileSize),
                         segment);
        }
    });
}

StrokeRaster::Segment::Segment(QPointF a, QPointF b)
    : a(a), dx(float(b.x() - a.x())), dy(float(b.y() - a.y())),
      inverse(dx * dx + dy * dy > 0 ? 1 / (dx * dx + dy * dy) : 0)
{
}

void StrokeRaster::fillSpan(int y, int x0, int x1, const Segment& segment)
{
    // This is where a board's drawing time goes: single precision, and the coverage read from
    // a table by squared distance, so no pixel takes a square root.
    const QPointF a = segment.a;
    const float dx = segment.dx;
    const float dy = segment.dy;
    const float inverse = segment.inverse;
    const float py = float(y + 0.5 - a.y());
    const float rowDot = py * dy;
    const float scale = amountScale;
    const int last = int(amountBySquare.size()) - 1;
    const std::uint8_t* table = amountBySquare.data();
    QRgb* pixels = reinterpret_cast<QRgb*>(firstLine + std::size_t(y) * bytesPerLine);
    std::uint32_t* marks = coverage.data() + std::size_t(y - firstRow) * width;
    const std::uint32_t stamp = line << 8;
    const QRgb* shares = colorShares.data();
    float px = float(x0 + 0.5 - a.x());
    for (int x = x0; x < x1; ++x, px += 1) {
        // Clamped without a branch: which end a pixel lies beyond changes too often to guess.
        const float t = std::min(std::max((px * dx + rowDot) * inverse, 0.0f), 1.0f);
        const float ex = px - t * dx;
        const float ey = py - t * dy;
        const int index = int(std::min((ex * ex + ey * ey) * scale, float(last)));
        const int amount = table[index];
        const std::uint32_t mark = marks[x];
        const int before = (mark & ~0xFFu) == stamp ? int(mark & 0xFF) : 0;
        // Also passes over pixels the line does not cover (amount 0).
        if (amount <= before)
            continue;
        marks[x] = stamp | std::uint32_t(amount);
        const std::uint32_t keep = before == 0 ? firstKeep[std::size_t(amount)] : raisedKeep(before, amount);
        pixels[x] = blended(pixels[x], keep, shares);
    }
}

void StrokeRaster::prepareColor(QRgb color)
{
    if (color == sharesColor && colorShares[0] == color)
        return;
    sharesColor = color;
    // The colour's share where `keep`/256 of what is under a pixel stays: each channel
    // c * (256 - keep) / 256, rounded down; all of it (the colour itself) at keep 0.
    for (std::uint32_t keep = 0; keep < 256; ++keep) {
        const std::uint32_t cover = 256 - keep;
        colorShares[keep] = ((((color & 0xFF00FFu) * cover) >> 8) & 0xFF00FFu)
                            | ((((color >> 8) & 0xFF00FFu) * cover) & 0xFF00FF00u);
    }
}

void StrokeRaster::prepareAmounts(double radius)
{
    if (radius == amountRadius && !amountBySquare.empty())
        return;
    amountRadius = radius;
    // Squared distances from 0 to the outer edge's, in steps fine enough that no coverage
    // is off by more than a step of 8-bit alpha; the last entry, and all beyond it, is none.
    constexpr int steps = 1024;
    const double outer = radius + 0.5;
    amountScale = float(steps / (outer * outer));
    amountBySquare.resize(steps + 1);
    for (int i = 0; i < steps; ++i) {
        const double distance = std::sqrt((i + 0.5) / amountScale);
        amountBySquare[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(outer - distance, 0.0, 1.0) * 255));
    }
    amountBySquare[steps] = 0;
}

QList<QPointF> simplifiedLine(const QList<QPointF>& points, double tolerance)
{
    QList<QPointF> line;
    line.reserve(points.size());
    for (const QPointF& point : std::as_const(points)) {
        if (!std::isnan(point.x()) && !std::isnan(point.y()) && (line.isEmpty() || line.last() != point))
            line.append(point);
    }
    if (line.size() < 3)
        return line;
    // Douglas-Peucker: keep the point farthest from the chord of each run while it lies
    // farther than the tolerance.
    std::vector<bool> keep(std::size_t(line.size()), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<qsizetype, qsizetype>> runs{{0, line.size() - 1}};
    const double limit = tolerance * tolerance;
    const QPointF* at = line.constData();
    while (!runs.empty()) {
        const auto [first, last] = runs.back();
        runs.pop_back();
        double farthest = limit;
        qsizetype index = -1;
        const Chord chord(at[first], at[last]);
        for (qsizetype i = first + 1; i < last; ++i) {
            const double distance = chord.squaredDistance(at[i]);
            if (distance > farthest) {
                farthest = distance;
                index = i;
            }
        }
        if (index < 0)
            continue;
        keep[std::size_t(index)] = true;
        runs.emplace_back(first, index);
        runs.emplace_back(index, last);
    }
    QList<QPointF> kept;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (keep[std::size_t(i)])
            kept.append(at[i]);
    }
    return kept;
}
