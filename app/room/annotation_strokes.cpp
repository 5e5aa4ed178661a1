#include "app/room/annotation_strokes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double minPenWidth = 1.5;
constexpr double maxPenWidth = 64;
// How far outside the picture (in picture sizes) a point may be drawn towards. Points from
// others are taken as they arrive; this keeps absurd ones within what the rasteriser handles,
// and no visible segment of a point this far out differs noticeably.
constexpr double pointReach = 64;
constexpr QRgb fallbackColor = 0xFFF5C542;

bool isHexDigits(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

QRgb strokeColor(const QString& color)
{
    QString text = color;
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    text = text.trimmed();
    if (text.size() != 6 || !isHexDigits(text))
        return fallbackColor;
    return 0xFF000000u | text.toUInt(nullptr, 16);
}

double strokePenWidth(double width, double shorterSide)
{
    const double pixels = width * shorterSide;
    if (std::isnan(pixels))
        return minPenWidth;
    return std::clamp(pixels, minPenWidth, maxPenWidth);
}

QPointF strokePointOn(StrokePoint point, QRectF content)
{
    const auto reachable = [](double coordinate) { return std::clamp(coordinate, -pointReach, 1 + pointReach); };
    return QPointF(content.left() + reachable(point.x) * content.width(),
                   content.top() + reachable(point.y) * content.height());
}

QRectF contentRect(QSizeF size, std::optional<double> aspect)
{
    const double width = size.width();
    const double height = size.height();
    if (aspect && std::isfinite(*aspect) && *aspect > 0) {
        const double a = *aspect;
        if (a < width / height) {
            const double pictureWidth = a * height;
            return QRectF((width - pictureWidth) / 2, 0, pictureWidth, height);
        }
        const double pictureHeight = width / a;
        return QRectF(0, (height - pictureHeight) / 2, width, pictureHeight);
    }
    return QRectF(0, 0, width, height);
}

void StrokePainter::paint(QPainter& painter) const
{
    // Also false for a rectangle with a NaN edge.
    if (!(content.left() < content.right() && content.top() < content.bottom()))
        return;
    painter.save();
    painter.setClipRect(content);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const double shorterSide = std::min(content.width(), content.height());
    for (const AnnotStroke& stroke : strokes) {
        QPolygonF line;
        line.reserve(stroke.points.size());
        for (const StrokePoint& point : stroke.points) {
            // NaN has no place on the picture; it can only come from a faulty sender.
            if (!std::isnan(point.x) && !std::isnan(point.y))
                line.append(strokePointOn(point, content));
        }
        if (line.isEmpty())
            continue;
        painter.setPen(QPen(QColor::fromRgb(strokeColor(stroke.color)), strokePenWidth(stroke.width, shorterSide), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        if (line.size() == 1)
            painter.drawPoint(line.first());
        else
            painter.drawPolyline(line);
    }
    painter.restore();
}
