#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace i18n {

// A translation file that is missing, unreadable or not a JSON object, or a language that
// is not supported; the message names the file or the language.
class TranslationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The translations of the current language, read from one JSON file per language code
// ("<folder>/<code>.json"). Dotted keys walk nested objects ("auth.login.title" is
// {"auth": {"login": {"title": ...}}}). A key missing from the current language shows the key
// itself; it is never looked up in another language's file.
//
// Markers: named arguments are written "{name}", positional ones "{}" (filled in order). A
// marker with no matching argument stays as written, so texts may keep literal markers such
// as "{terms}" that a screen splits on itself. Substitution is a single pass: text inside an
// argument is never read as a marker.
//
// Plurals are objects with "one" and "other" (both languages pick "one" for exactly 1). The
// count fills the form as the named argument "n" and as the first positional argument, so a
// form may be written "{n} lessons" or "{} lessons".
//
// The saved language choice lives in the platform's settings store under "language".
class Translator : public QObject {
    Q_OBJECT

public:
    // The program's translator, saving its choice in the platform's settings store.
    static Translator& instance();

    // A translator that saves its choice in the given INI file (tests use their own file);
    // an empty name means the platform's settings store.
    explicit Translator(const QString& settingsFile = {}, QObject* parent = nullptr);

    // Chooses the start language (saved choice, else `systemLocale`; supported languages and
    // fallback from the settings "supportedLocales" and "fallbackLocale") and loads its file
    // from `translationsFolder`. Throws TranslationError naming the file when it is missing
    // or malformed; the translator then keeps what it had.
    void init(const QString& translationsFolder, const QLocale& systemLocale = QLocale::system());

    // Named `translate` rather than `tr`: QObject::tr (Qt's own catalogue) would win every call
    // made with a string literal.
    QString translate(const QString& key) const;
    QString translate(const QString& key, const QVariantMap& named) const;
    QString translate(const QString& key, const QStringList& positional) const;
    QString plural(const QString& key, qint64 n) const;

    QString languageCode() const { return language; }
    QLocale locale() const { return QLocale(language); }
    QStringList supportedLanguages() const { return supported; }

    // Loads the language's file, saves the choice and emits languageChanged(). `code` may
    // carry a country ("ka_GE"); a language that is not supported, or whose file cannot be
    // read, throws TranslationError and changes nothing.
    void setLanguage(const QString& code);

Q_SIGNALS:
    // Every screen re-translates its texts on this signal.
    void languageChanged();

private:
    static QJsonObject loadFile(const QString& folder, const QString& code);
    QString savedChoice() const;
    void saveChoice(const QString& code) const;
    QJsonValue lookup(const QString& key) const;

    QString settingsFile;
    QString folder;
    QStringList supported;
    QString language;
    // The language's texts by dotted key.
    QHash<QString, QJsonValue> strings;
};

// Shorthands for the program's translator. QObject subclasses call these as `i18n::tr`,
// since their own `tr` is Qt's.
QString tr(const QString& key);
// Keys are ASCII: a key picked by a condition (`tr(on ? "a.on" : "a.off")`) needs no conversion.
QString tr(const char* key);
QString tr(const QString& key, const QVariantMap& named);
QString tr(const QString& key, const QStringList& positional);
// Braced lists pick one of these: tr(key, {{"name", value}}) is named, tr(key, {"a", "b"})
// positional. Without them both lists also match the other container's constructors.
QString tr(const QString& key, std::initializer_list<std::pair<QString, QVariant>> named);
QString tr(const QString& key, std::initializer_list<QString> positional);
QString plural(const QString& key, qint64 n);

}  // namespace i18n
