#include "app/room/stroke_layer.h"

#include "app/room/annotation_strokes.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <cstring>

namespace {

// Points closer than this to the line through their neighbours are left out: an eighth of a
// pixel moves no edge by a visible step of coverage.
constexpr double simplifyTolerance = 0.125;

bool extends(const AnnotStroke& before, const AnnotStroke& after)
{
    const qsizetype count = before.points.size();
    return after.color == before.color && after.width == before.width && after.userId == before.userId
        && after.points.size() >= count
        && std::equal(before.points.cbegin(), before.points.cend(), after.points.cbegin());
}

}  // namespace

const QImage& StrokeLayer::picture(const QList<AnnotStroke>& strokes, QRectF content, QSize pixels, qreal pixelRatio)
{
    const QRectF devicePixels(content.topLeft() * pixelRatio, content.size() * pixelRatio);
    const bool sameLayer = image.size() == pixels && ratio == pixelRatio && area == devicePixels;
    if (!sameLayer) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        ratio = pixelRatio;
        area = devicePixels;
        // Also empty for a rectangle with a NaN edge.
        const bool drawable = content.left() < content.right() && content.top() < content.bottom();
        clip = drawable ? QRect(QPoint(int(std::lround(std::clamp(area.left(), -1.0, double(pixels.width())))),
                                       int(std::lround(std::clamp(area.top(), -1.0, double(pixels.height()))))),
                                QPoint(int(std::lround(std::clamp(area.right(), -1.0, double(pixels.width())))) - 1,
                                       int(std::lround(std::clamp(area.bottom(), -1.0, double(pixels.height())))) - 1))
                        : QRect();
        shorterSide = drawable ? std::min(content.width(), content.height()) : 0;
        placements.clear();
    }
    if (image.isNull())
        return image;
    if (!sameLayer || !redrawChanges(strokes))
        redrawAll(strokes);
    painted = strokes;
    return image;
}

StrokeLayer::Placed StrokeLayer::place(const AnnotStroke& stroke, qsizetype from) const
{
    Placed placed;
    placed.points = stroke.points;
    placed.color = stroke.color;
    placed.width = stroke.width;
    placed.radius = strokePenWidth(stroke.width, shorterSide) * ratio / 2;
    placed.rgb = strokeColor(stroke.color);
    QList<QPointF> line;
    line.reserve(stroke.points.size() - from);
    const StrokePoint* points = stroke.points.constData();
    for (qsizetype i = from; i < stroke.points.size(); ++i)
        line.append(strokePointOn(points[i], area));
    placed.line = simplifiedLine(line, simplifyTolerance);
    double left = qInf(), top = qInf(), right = -qInf(), bottom = -qInf();
    for (const QPointF& point : std::as_const(placed.line)) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    if (placed.line.isEmpty())
        return placed;
    const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    const double reach = placed.radius + 1;
    placed.bounds = bounds.adjusted(-reach, -reach, reach, reach).toAlignedRect() & clip;
    return placed;
}

bool StrokeLayer::placedFrom(const Placed& placed, const AnnotStroke& stroke)
{
    return placed.points == stroke.points && placed.color == stroke.color && placed.width == stroke.width;
}

const StrokeLayer::Placed& StrokeLayer::placed(const AnnotStroke& stroke)
{
    auto it = placements.find(stroke.key);
    if (it == placements.end() || !placedFrom(*it, stroke))
        it = placements.insert(stroke.key, place(stroke));
    return *it;
}

void StrokeLayer::redrawAll(const QList<AnnotStroke>& strokes)
{
    // A whole board is placed stroke by stroke, then cleared and drawn band by band, on the
    // worker threads: placing reads only the layer's geometry, and bands share no pixel and
    // keep their own coverage marks.
    QList<const AnnotStroke*> unplaced;
    for (const AnnotStroke& stroke : strokes) {
        const auto found = placements.constFind(stroke.key);
        if (found == placements.cend() || !placedFrom(*found, stroke))
            unplaced.append(&stroke);
    }
    const QList<Placed> placedNow =
        QtConcurrent::blockingMapped(unplaced, [this](const AnnotStroke* stroke) { return place(*stroke); });
    for (qsizetype i = 0; i < unplaced.size(); ++i)
        placements.insert(unplaced[i]->key, placedNow[i]);
    // Copies (their lists are shared, not copied), taken once every stroke is placed: a
    // stroke key given twice is drawn as each was given.
    QList<Placed> lines;
    lines.reserve(strokes.size());
    for (const AnnotStroke& stroke : strokes)
        lines.append(placed(stroke));

    // A few bands per thread: the threads take them as they come free, so a core that the
    // machine's other work holds up leaves its share to the others instead of the frame
    // waiting for its one band.
    const int count = std::clamp(QThread::idealThreadCount() * bandsPerThread, 1, maxBands);
    const int bandHeight = (image.height() + count - 1) / count;
    bands.resize(std::size_t(count));
    QList<int> bandIndexes;
    for (int i = 0; i < count; ++i) {
        bands[std::size_t(i)].begin(&image, QRect(0, i * bandHeight, image.width(), bandHeight) & clip);
        bandIndexes.append(i);
    }
    uchar* const pixels = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int height = image.height();
    QtConcurrent::blockingMap(bandIndexes, [&](int i) {
        const int first = i * bandHeight;
        const int end = std::min(height, first + bandHeight);
        if (first < end)
            std::memset(pixels + first * bytesPerLine, 0, std::size_t(end - first) * bytesPerLine);
        StrokeRaster& band = bands[std::size_t(i)];
        for (const Placed& line : std::as_const(lines)) {
            if (band.reaches(line.bounds))
                band.drawPolyline(line.line, line.radius, line.rgb);
        }
    });
}

bool StrokeLayer::redrawChanges(const QList<AnnotStroke>& now)
{
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(now.size());
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (indexOf.contains(now[i].key))
            return false;
        indexOf.insert(now[i].key, i);
    }
    TileMask dirty(image.size());
    auto mark = [&](const AnnotStroke& stroke) {
        const Placed& line = placed(stroke);
        dirty.markPolyline(line.line, line.radius, clip);
    };
    // Painted strokes that are still there, by their index in `now`, and which grew.
    qsizetype lastKept = -1;
    QList<qsizetype> grown;
    QHash<qsizetype, const AnnotStroke*> paintedAt;
    for (const AnnotStroke& before : std::as_const(painted)) {
        const auto found = indexOf.constFind(before.key);
        if (found == indexOf.cend()) {
            mark(before);
            continue;
        }
        if (*found <= lastKept)
            return false;
        lastKept = *found;
        paintedAt.insert(lastKept, &before);
        const AnnotStroke& after = now[lastKept];
        if (after == before)
            continue;
        if (extends(before, after)) {
            grown.append(lastKept);
        } else {
            mark(before);
            mark(after);
        }
    }
    // A stroke grown under later ones is drawn again where it grew; the topmost grows on top.
    std::optional<qsizetype> growsOnTop;
    for (const qsizetype index : std::as_const(grown)) {
        if (index == lastKept) {
            growsOnTop = index;
        } else {
            const qsizetype from = std::max<qsizetype>(0, paintedAt.value(index)->points.size() - 1);
            const Placed tail = place(now[index], from);
            dirty.markPolyline(tail.line, tail.radius, clip);
        }
    }
    // Strokes added under kept ones (never by the room's own rules) are drawn in their place.
    for (qsizetype i = 0; i < lastKept; ++i) {
        if (!paintedAt.contains(i))
            mark(now[i]);
    }

    if (!dirty.isEmpty()) {
        dirty.clearIn(image);
        raster.begin(&image, clip, &dirty);
        for (qsizetype i = 0; i <= lastKept; ++i) {
            const AnnotStroke& stroke = i == growsOnTop ? *paintedAt.value(i) : now[i];
            const Placed& line = placed(stroke);
            if (line.bounds.intersects(dirty.bounds()))
                raster.drawPolyline(line.line, line.radius, line.rgb);
        }
    }
    raster.begin(&image, clip);
    if (growsOnTop) {
        const qsizetype from = std::max<qsizetype>(0, paintedAt.value(*growsOnTop)->points.size() - 1);
        const Placed tail = place(now[*growsOnTop], from);
        raster.drawPolyline(tail.line, tail.radius, tail.rgb);
    }
    for (qsizetype i = lastKept + 1; i < now.size(); ++i) {
        const Placed& line = placed(now[i]);
        raster.drawPolyline(line.line, line.radius, line.rgb);
    }
    // Placements of strokes that are gone are of no further use.
    placements.removeIf([&indexOf](const auto& entry) { return !indexOf.contains(entry.key()); });
    return true;
}
