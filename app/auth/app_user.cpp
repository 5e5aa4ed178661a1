#include "app/auth/app_user.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {

// A stored null reads as missing; any other value must be text.
std::optional<QString> textField(const cloud::ValueMap& data, const QString& key)
{
    const cloud::Value value = data.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::invalid_argument("users document: \"" + key.toStdString() + "\" is not text");
    return value.toString();
}

void requireBoolOrMissing(const cloud::ValueMap& data, const QString& key)
{
    const cloud::Value value = data.value(key);
    if (!value.isNull() && !value.isBool())
        throw std::invalid_argument("users document: \"" + key.toStdString() + "\" is not a bool");
}

QStringList wordsOf(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}

// The first user-perceived letter, so a surrogate pair is never cut in half.
QString firstCharacterOf(const QString& text)
{
    if (text.isEmpty())
        return {};
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

}  // namespace

AppUser AppUser::fromDoc(const QString& uid, const std::optional<cloud::ValueMap>& data)
{
    if (!data)
        return AppUser{uid, {}, {}, {}, QStringLiteral("student")};
    const QString email = textField(*data, QStringLiteral("email")).value_or(QString());
    const QString storedName = textField(*data, QStringLiteral("displayName")).value_or(QString()).trimmed();
    const QString firstName = textField(*data, QStringLiteral("firstName")).value_or(QString());
    const QString lastName = textField(*data, QStringLiteral("lastName")).value_or(QString());
    const QString photoURL = textField(*data, QStringLiteral("photoURL")).value_or(QString());
    const QString role = textField(*data, QStringLiteral("role")).value_or(QStringLiteral("student"));
    requireBoolOrMissing(*data, QStringLiteral("emailVerified"));

    QString displayName = storedName;
    if (displayName.isEmpty())
        displayName = (firstName + u' ' + lastName).trimmed();
    if (displayName.isEmpty())
        displayName = email;
    return AppUser{uid, email, displayName, photoURL, role};
}

QString AppUser::initials() const
{
    const QStringList words = wordsOf(displayName);
    QString letters;
    if (!words.isEmpty()) {
        letters = firstCharacterOf(words.first());
        if (words.size() > 1)
            letters += firstCharacterOf(words.last());
    }
    if (letters.isEmpty())
        letters = firstCharacterOf(email);
    return letters.isEmpty() ? QStringLiteral("?") : letters.toUpper();
}

QString AppUser::fullName() const
{
    return displayName.trimmed();
}

QString AppUser::firstWord() const
{
    return wordsOf(displayName).value(0);
}
