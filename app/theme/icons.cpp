#include "app/theme/icons.h"

#include "app/theme/fonts.h"

#include <QPainter>

namespace icons {

QFont iconFont(qreal pixelSize)
{
    QFont font(fonts::iconFamily);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Glyphs must come from the icon font or not at all: another font's letter in its place
    // would be worse than a gap.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void drawIcon(QPainter& painter, const QRectF& box, char32_t codePoint, qreal pixelSize, const QColor& color)
{
    painter.save();
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    painter.restore();
}

}  // namespace icons
