#include "platform/i18n/start_language.h"

#include <QRegularExpression>

namespace i18n {

namespace {

QString languagePart(const QString& localeText)
{
    const qsizetype end = localeText.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    return (end < 0 ? localeText : localeText.left(end)).trimmed().toLower();
}

}  // namespace

QString matchSupportedLanguage(const QString& localeText, const QStringList& supported)
{
    const QString wanted = languagePart(localeText);
    if (wanted.isEmpty())
        return {};
    for (const QString& language : supported) {
        if (languagePart(language) == wanted)
            return language;
    }
    return {};
}

QString startLanguage(const QString& savedChoice, const QLocale& systemLocale,
                      const QStringList& supported, const QString& fallback)
{
    const QString candidate = savedChoice.isEmpty() ? systemLocale.name() : savedChoice;
    const QString match = matchSupportedLanguage(candidate, supported);
    return match.isEmpty() ? fallback : match;
}

}  // namespace i18n
