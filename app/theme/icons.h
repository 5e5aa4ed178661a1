#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

// Icons are glyphs of the Lucide icon font, named by code point (0xE10E log-out, ...).
namespace icons {

// Code points that several screens draw.
constexpr char32_t check = 0xE06C;
constexpr char32_t creditCard = 0xE0AA;
constexpr char32_t externalLink = 0xE04D;
constexpr char32_t hand = 0xE1D7;
constexpr char32_t logOut = 0xE10E;
constexpr char32_t messageSquare = 0xE117;
constexpr char32_t mic = 0xE118;
constexpr char32_t micOff = 0xE119;
constexpr char32_t panelLeft = 0xE12A;
constexpr char32_t pencil = 0xE1F9;
constexpr char32_t eraser = 0xE28F;
constexpr char32_t screenShareOff = 0xE150;
constexpr char32_t video = 0xE1A5;
constexpr char32_t videoOff = 0xE1A6;

QFont iconFont(qreal pixelSize);

// Draws the icon centred in `box` at `pixelSize`, in `color`.
void drawIcon(QPainter& painter, const QRectF& box, char32_t codePoint, qreal pixelSize, const QColor& color);

}  // namespace icons
