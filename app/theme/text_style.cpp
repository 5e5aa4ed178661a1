#include "app/theme/text_style.h"

#include "app/theme/fonts.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QWidget>

namespace {

QFont fontOf(const QString& family, qreal size, int weight, qreal letterSpacing, TextDecoration decoration)
{
    QFont font;
    font.setFamilies(QStringList{family} + T::_fallbackFamilies());
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(static_cast<QFont::Weight>(qBound(100, weight, 900)));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setUnderline(decoration == TextDecoration::underline);
    font.setStrikeOut(decoration == TextDecoration::lineThrough);
    return font;
}

}  // namespace

qreal TextStyle::lineHeight() const
{
    if (height)
        return *height * font.pixelSize();
    return QFontMetricsF(font).lineSpacing();
}

TextStyle TextStyle::withColor(const QColor& other) const
{
    TextStyle copy = *this;
    copy.color = other;
    return copy;
}

void TextStyle::applyTo(QWidget* widget) const
{
    widget->setFont(font);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, color);
    colours.setColor(QPalette::Text, color);
    widget->setPalette(colours);
}

TextStyle T::sans(qreal size, int weight, const QColor& color, std::optional<qreal> height, qreal letterSpacing,
                  TextDecoration decoration)
{
    return {fontOf(fonts::sansFamily, size, weight, letterSpacing, decoration), color, height};
}

TextStyle T::display(int weight, qreal size, const QColor& color, std::optional<qreal> height, qreal letterSpacing)
{
    return {fontOf(fonts::sansFamily, size, weight, letterSpacing, TextDecoration::none), color, height};
}

TextStyle T::ui(qreal size, int weight, const QColor& color, std::optional<qreal> height, qreal letterSpacing)
{
    return {fontOf(fonts::uiFamily, size, weight, letterSpacing, TextDecoration::none), color, height};
}

const QStringList& T::_fallbackFamilies()
{
    static const QStringList families{fonts::georgianFamily, fonts::emojiFamily};
    return families;
}
