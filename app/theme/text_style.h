#pragma once

#include "app/theme/palette.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <optional>

class QLabel;
class QWidget;

enum class TextDecoration { none, underline, lineThrough };

// A resolved text style: the font (families with the Georgian fallback, pixel size, weight,
// letter spacing, decoration), the colour, and the line height as a multiple of the size.
struct TextStyle {
    QFont font;
    QColor color;
    std::optional<qreal> height;

    qreal size() const { return font.pixelSize(); }
    // The distance between baselines in pixels: size x height, or the font's own when unset.
    qreal lineHeight() const;
    TextStyle withColor(const QColor& other) const;

    // Gives a label (or any widget drawing with its palette's WindowText / Text) this font and colour.
    void applyTo(QWidget* widget) const;
};

// The three text styles of the program. `sans` and `display` use Google Sans, `ui` uses Inter;
// each falls back to Noto Sans Georgian for Georgian text and to the colour emoji font.
struct T {
    static TextStyle sans(qreal size, int weight = 400, const QColor& color = palette::ink,
                          std::optional<qreal> height = std::nullopt, qreal letterSpacing = 0,
                          TextDecoration decoration = TextDecoration::none);
    static TextStyle display(int weight, qreal size, const QColor& color = palette::ink,
                             std::optional<qreal> height = std::nullopt, qreal letterSpacing = 0);
    static TextStyle ui(qreal size, int weight = 400, const QColor& color = palette::ink,
                        std::optional<qreal> height = std::nullopt, qreal letterSpacing = 0);

    // The families after each style's own: Georgian text, then emoji. Naming the emoji font
    // spares a search of every installed family for a glyph the text fonts lack.
    static const QStringList& _fallbackFamilies();
};
