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
const QColor fallbackColor = QColor::fromRgba(0xFFF5C542);

bool isHexDigits(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QColor colorOf(QString text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    text = text.trimmed();
    if (text.size() != 6 || !isHexDigits(text))
        return fallbackColor;
    return QColor::fromRgb(QRgb(0xFF000000u | text.toUInt(nullptr, 16)));
}

double penWidthOf(double width, double shorterSide)
{
    const double pixels = width * shorterSide;
    if (std::isnan(pixels))
        return minPenWidth;
    return std::clamp(pixels, minPenWidth, maxPenWidth);
}

double reachable(double coordinate)
{
    return std::clamp(coordinate, -pointReach, 1 + pointReach);
}

}  // namespace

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
    auto place = [this](const StrokePoint& point) {
        return QPointF(content.left() + reachable(point.x) * content.width(),
                       content.top() + reachable(point.y) * content.height());
    };
    for (const AnnotStroke& stroke : strokes) {
        QPolygonF line;
        line.reserve(stroke.points.size());
        for (const StrokePoint& point : stroke.points) {
            // NaN has no place on the picture; it can only come from a faulty sender.
            if (!std::isnan(point.x) && !std::isnan(point.y))
                line.append(place(point));
        }
        if (line.isEmpty())
            continue;
        painter.setPen(QPen(colorOf(stroke.color), penWidthOf(stroke.width, shorterSide), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        if (line.size() == 1)
            painter.drawPoint(line.first());
        else
            painter.drawPolyline(line);
    }
    painter.restore();
}

std::optional<QList<AnnotStroke>> growthSince(const QList<AnnotStroke>& painted, const QList<AnnotStroke>& now)
{
    if (now.size() < painted.size())
        return std::nullopt;
    QList<AnnotStroke> growth;
    for (qsizetype i = 0; i < painted.size(); ++i) {
        const AnnotStroke& before = painted[i];
        const AnnotStroke& after = now[i];
        const bool last = i == painted.size() - 1;
        const qsizetype count = before.points.size();
        if (after.key != before.key || after.color != before.color || after.width != before.width
            || after.points.size() < count || (!last && after.points.size() != count)
            || !std::equal(before.points.cbegin(), before.points.cend(), after.points.cbegin()))
            return std::nullopt;
        if (last && after.points.size() > count) {
            AnnotStroke tail = after;
            tail.points = after.points.mid(std::max<qsizetype>(0, count - 1));
            growth.append(tail);
        }
    }
    growth.append(now.mid(painted.size()));
    return growth;
}
