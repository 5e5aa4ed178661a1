#include "platform/i18n/translator.h"

#include "platform/i18n/start_language.h"
#include "platform/system/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <memory>

namespace i18n {

namespace {

const QString languageSettingKey = QStringLiteral("language");

QStringList supportedFromSettings()
{
    QStringList languages;
    for (const QJsonValue& value : platform::Settings::instance().value(QStringLiteral("supportedLocales")).toArray()) {
        if (value.isString() && !value.toString().isEmpty())
            languages.append(value.toString());
    }
    return languages;
}

std::unique_ptr<QSettings> openStore(const QString& settingsFile)
{
    if (settingsFile.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Mivora"), QStringLiteral("Mivora"));
    return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
}

bool isNameStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// One pass over the text: each "{name}" whose name is given is replaced, each "{}" takes the
// next positional argument while there is one; everything else is copied as written.
// Scanned by hand: a screen fills hundreds of these in a rebuild (a month of lesson chips).
QString fillMarkers(const QString& text, const QVariantMap& named, const QStringList& positional)
{
    QString out;
    qsizetype copiedUpTo = 0;
    qsizetype nextPositional = 0;
    const qsizetype size = text.size();
    for (qsizetype open = text.indexOf(u'{'); open >= 0; open = text.indexOf(u'{', open + 1)) {
        qsizetype close = open + 1;
        if (close < size && isNameStart(text[close])) {
            while (close < size && isNameChar(text[close]))
                ++close;
        }
        if (close >= size || text[close] != u'}')
            continue;
        const QStringView name = QStringView(text).sliced(open + 1, close - open - 1);
        QString replacement;
        if (name.isEmpty()) {
            if (nextPositional >= positional.size())
                continue;
            replacement = positional.at(nextPositional++);
        } else {
            const auto found = named.constFind(name.toString());
            if (found == named.cend())
                continue;
            replacement = found->toString();
        }
        out += QStringView(text).sliced(copiedUpTo, open - copiedUpTo);
        out += replacement;
        copiedUpTo = close + 1;
        open = close;
    }
    if (copiedUpTo == 0)
        return text;
    out += QStringView(text).sliced(copiedUpTo);
    return out;
}

// Every value of the file, objects too, by its dotted key ("shell.month"), so that a lookup
// is one search instead of a split and a walk.
void addByKey(QHash<QString, QJsonValue>& byKey, const QJsonObject& object, const QString& prefix)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A name with a dot could never be reached by a dotted key.
        if (it.key().contains(QLatin1Char('.')))
            continue;
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        byKey.insert(key, it.value());
        if (it.value().isObject())
            addByKey(byKey, it.value().toObject(), key);
    }
}

QHash<QString, QJsonValue> byDottedKey(const QJsonObject& strings)
{
    QHash<QString, QJsonValue> byKey;
    addByKey(byKey, strings, {});
    return byKey;
}

}  // namespace

Translator& Translator::instance()
{
    static Translator translator;
    return translator;
}

Translator::Translator(const QString& settingsFile, QObject* parent)
    : QObject(parent)
    , settingsFile(settingsFile)
{
}

void Translator::init(const QString& translationsFolder, const QLocale& systemLocale)
{
    const QStringList languages = supportedFromSettings();
    const QString fallback = platform::Settings::instance().string(QStringLiteral("fallbackLocale"));
    const QString code = startLanguage(savedChoice(), systemLocale, languages, fallback);
    strings = byDottedKey(loadFile(translationsFolder, code));
    folder = translationsFolder;
    language = code;
    supported = languages;
}

QJsonObject Translator::loadFile(const QString& folder, const QString& code)
{
    const QString path = QDir(folder).filePath(code + QStringLiteral(".json"));
    QFile file(path);
    if (!file.exists())
        throw TranslationError("translation file " + path.toStdString() + " is missing");
    if (!file.open(QIODevice::ReadOnly))
        throw TranslationError("cannot read translation file " + path.toStdString() + ": "
                               + file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw TranslationError("translation file " + path.toStdString() + " is not valid JSON: "
                               + error.errorString().toStdString() + " at offset "
                               + std::to_string(error.offset));
    if (!doc.isObject())
        throw TranslationError("translation file " + path.toStdString() + " is not a JSON object");
    return doc.object();
}

QString Translator::savedChoice() const
{
    return openStore(settingsFile)->value(languageSettingKey).toString();
}

void Translator::saveChoice(const QString& code) const
{
    const auto store = openStore(settingsFile);
    store->setValue(languageSettingKey, code);
    store->sync();
}

QJsonValue Translator::lookup(const QString& key) const
{
    return strings.value(key);
}

QString Translator::translate(const QString& key) const
{
    const QJsonValue value = lookup(key);
    return value.isString() ? value.toString() : key;
}

QString Translator::translate(const QString& key, const QVariantMap& named) const
{
    return fillMarkers(translate(key), named, {});
}

QString Translator::translate(const QString& key, const QStringList& positional) const
{
    return fillMarkers(translate(key), {}, positional);
}

QString Translator::plural(const QString& key, qint64 n) const
{
    const QJsonValue value = lookup(key);
    QString form = key;
    if (value.isString()) {
        form = value.toString();
    } else if (value.isObject()) {
        const QJsonObject forms = value.toObject();
        const QJsonValue one = forms.value(QStringLiteral("one"));
        const QJsonValue other = forms.value(QStringLiteral("other"));
        if (n == 1 && one.isString())
            form = one.toString();
        else if (other.isString())
            form = other.toString();
    }
    const QString count = QString::number(n);
    return fillMarkers(form, {{QStringLiteral("n"), count}}, {count});
}

void Translator::setLanguage(const QString& code)
{
    const QString match = matchSupportedLanguage(code, supported);
    if (match.isEmpty())
        throw TranslationError("language " + code.toStdString() + " is not supported");
    strings = byDottedKey(loadFile(folder, match));
    language = match;
    saveChoice(match);
    Q_EMIT languageChanged();
}

QString tr(const QString& key) { return Translator::instance().translate(key); }
QString tr(const char* key) { return tr(QString::fromLatin1(key)); }
QString tr(const QString& key, const QVariantMap& named) { return Translator::instance().translate(key, named); }
QString tr(const QString& key, const QStringList& positional) { return Translator::instance().translate(key, positional); }
QString tr(const QString& key, std::initializer_list<std::pair<QString, QVariant>> named)
{
    return Translator::instance().translate(key, QVariantMap(named));
}
QString tr(const QString& key, std::initializer_list<QString> positional)
{
    return Translator::instance().translate(key, QStringList(positional));
}
QString plural(const QString& key, qint64 n) { return Translator::instance().plural(key, n); }

}  // namespace i18n
