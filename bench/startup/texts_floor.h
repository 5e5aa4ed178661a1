#pragma once

// What the start-up bench's floors share: the bare program's window drawing a screen's text
// styles in the program's own fonts. Every program that shows those texts pays this in Qt
// (fontconfig's set-up, the system's fonts listed, a match, a font engine and a HarfBuzz
// set-up per style), so a start to that screen can be no faster than its floor.

#include "bench/startup/first_paint.h"

#include <QFontDatabase>
#include <QPainter>
#include <cstdio>
#include <initializer_list>
#include <span>

namespace texts_floor {

// One text style as a screen draws it, with a text of its own.
struct Text {
    const char* family;
    int pixelSize;
    int weight;
    bool shaped;
    const char* sample;
};

// Registers the faces the texts use from the program's font files; false (having said
// which) when one cannot be read.
inline bool registerFonts(std::initializer_list<const char*> files)
{
    const QString folder = QStringLiteral(MIVORA_DATA_DIR "/assets/fonts/");
    for (const char* file : files) {
        if (QFontDatabase::addApplicationFont(folder + QLatin1String(file)) < 0) {
            std::fprintf(stderr, "font file could not be read: %s\n", file);
            return false;
        }
    }
    return true;
}

// Sets up and draws each style once, a line each below `y`; returns the last line's y.
inline qreal drawTexts(QPainter& painter, std::span<const Text> texts, qreal y)
{
    for (const Text& text : texts) {
        QFont font;
        font.setFamilies({QString::fromLatin1(text.family), QStringLiteral("Noto Sans Georgian"),
                          QStringLiteral("Noto Color Emoji")});
        font.setPixelSize(text.pixelSize);
        font.setWeight(QFont::Weight(text.weight));
        if (!text.shaped)
            font.setStyleStrategy(QFont::PreferNoShaping);
        painter.setFont(font);
        y += text.pixelSize + 6;
        painter.drawText(QPointF(20, y), QString::fromLatin1(text.sample));
    }
    return y;
}

// The icon font at each size, with a glyph of the font's private area.
inline qreal drawIcons(QPainter& painter, std::span<const int> sizes, qreal y)
{
    for (const int size : sizes) {
        QFont font(QStringLiteral("lucide"));
        font.setPixelSize(size);
        font.setStyleStrategy(QFont::NoFontMerging);
        font.setHintingPreference(QFont::PreferNoHinting);
        painter.setFont(font);
        y += size + 6;
        painter.drawText(QPointF(20, y), QString(QChar(0xE06E)));
    }
    return y;
}

}  // namespace texts_floor
