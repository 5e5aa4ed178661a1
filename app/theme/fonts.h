#pragma once

#include <QString>
#include <QStringList>
#include <future>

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

// `loadFonts` on a thread of its own (the font database takes registrations from any
// thread), so that start-up reads and parses 10 MB of fonts while it opens the store and
// the local service. Wait for the result before building anything that shows text.
std::future<QStringList> loadFontsInBackground(const QString& folder = QString());

}  // namespace fonts
