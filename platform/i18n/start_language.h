#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace i18n {

// The language the program starts in: the saved choice when there is one, otherwise the
// system locale; the first supported language whose language code matches that candidate's
// (the country part is ignored), else the fallback. A saved choice that matches nothing
// gives the fallback rather than the system locale, so a choice is never silently replaced.
QString startLanguage(const QString& savedChoice, const QLocale& systemLocale,
                      const QStringList& supported, const QString& fallback);

// The supported language whose language code matches the locale text ("ka_GE", "ka-GE",
// "ka"), or an empty string when none does.
QString matchSupportedLanguage(const QString& localeText, const QStringList& supported);

}  // namespace i18n
