#include "app/widgets/icon_hover_button.h"

#include "app/theme/icons.h"

#include <QPainter>

IconGlyph::IconGlyph(char32_t codePoint, qreal iconSize, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , icon(codePoint)
    , iconSize(iconSize)
    , colour(colour)
{
    setBoxSize(qCeil(iconSize));
}

void IconGlyph::setColour(const QColor& value)
{
    colour = value;
    update();
}

void IconGlyph::setBoxSize(int size) { setFixedSize(size, size); }

void IconGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    icons::drawIcon(painter, QRectF(rect()), icon, iconSize, colour);
}

namespace {

constexpr qreal iconButtonRadius = 8;

}  // namespace

IconHoverButton::IconHoverButton(char32_t icon, std::function<void()> onTap, int boxSize, qreal iconSize,
                                 const QColor& hoverColour, const QString& tooltip, QWidget* parent)
    : HoverButton(nullptr, parent)
{
    auto* glyph = new IconGlyph(icon, iconSize, palette::mutedText);
    glyph->setBoxSize(boxSize);
    setChild(glyph);
    setColor(Qt::transparent);
    setHoverColor(hoverColour);
    setRadius(iconButtonRadius);
    setTooltipText(tooltip);
    setOnTap(std::move(onTap));
    setFixedSize(boxSize, boxSize);
}

char32_t IconHoverButton::icon() const { return static_cast<IconGlyph*>(child())->codePoint(); }
