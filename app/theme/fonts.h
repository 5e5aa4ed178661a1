#pragma once

#include <QString>
#include <QStringList>

// The font families the program draws with, as the bundled font files name them.
namespace fonts {

inline const QString sansFamily = QStringLiteral("Google Sans");
inline const QString uiFamily = QStringLiteral("Inter");
inline const QString georgianFamily = QStringLiteral("Noto Sans Georgian");
inline const QString iconFamily = QStringLiteral("lucide");

// The bundled font files, relative to the fonts folder.
QStringList bundledFontFiles();

// Registers every bundled font from `folder` (by default the assets' "fonts" folder) with the
// font database. Returns one message per file that is missing or unreadable, naming the
// file; the text then falls back to other fonts, so start-up reports these and goes on.
QStringList loadFonts(const QString& folder = QString());

}  // namespace fonts
