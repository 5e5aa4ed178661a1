#include "app/widgets/paint_cache.h"

#include <QPainter>
#include <QWidget>

void PaintCache::draw(QPainter& target, const QWidget& widget, const std::function<void(QPainter&)>& paint)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = widget.size() * ratio;
    if (stale || picture.size() != pixels || picture.devicePixelRatio() != ratio) {
        picture = QPixmap(pixels);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(painter);
        stale = false;
    }
    target.drawPixmap(QPointF(0, 0), picture);
}
