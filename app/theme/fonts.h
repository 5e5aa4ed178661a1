#pragma once

#include <QString>
#include <QFuture>
#include <QStringList>

// The font families the program draws with, as the bundled font files name them.
namespace fonts {

inline const QString sansFamily = QStringLiteral("Google Sans");
// Inter, in TrueType faces under a family name of its own (app/assets/fonts; the tool that
// writes them, tools/ui_font/ui_font.py, says why).
inline const QString uiFamily = QStringLiteral("Mivora Inter");
inline const QString georgianFamily = QStringLiteral("Noto Sans Georgian");
inline const QString iconFamily = QStringLiteral("lucide");
// Bundled so that emoji in greetings and chats draw in colour wherever the program runs.
inline const QString emojiFamily = QStringLiteral("Noto Color Emoji");

// The bundled font files, relative to the fonts folder.
QStringList bundledFontFiles();

// Registers every bundled font from `folder` (by default the assets' "fonts" folder) with the
// font database. Returns one message per file that is missing or unreadable, naming the
// file; the text then falls back to other fonts, so start-up reports these and goes on.
QStringList loadFonts(const QString& folder = QString());

// `loadFonts` on a thread of the application's pool (the font database takes registrations
// from any thread), so that start-up reads and parses 10 MB of fonts while the window's
// first frame is drawn and the store and the local service open. Wait for the result
// before building anything that shows text. The engine waits for the pool before it tears
// the application down, so a window closed that early does not take the font database from
// under it.
QFuture<QStringList> loadFontsInBackground(const QString& folder = QString());

}  // namespace fonts
