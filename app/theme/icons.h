#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

// Icons are glyphs of the Lucide icon font, named by code point (0xE10E log-out, ...).
namespace icons {

QFont iconFont(qreal pixelSize);

// Draws the icon centred in `box` at `pixelSize`, in `color`.
void drawIcon(QPainter& painter, const QRectF& box, char32_t codePoint, qreal pixelSize, const QColor& color);

}  // namespace icons
