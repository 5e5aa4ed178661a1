#include "platform/cloud/embedded/embedded_identity_accounts.h"

#include "platform/cloud/embedded/embedded_identity_storage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <stdexcept>

namespace cloud::embedded {

namespace {

const QString formatKey = QStringLiteral("mivoraAccounts");
constexpr int formatVersion = 1;

QJsonObject toJson(const StoredAccount& account)
{
    return {
        {QStringLiteral("uid"), account.uid},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("displayName"), account.displayName},
        {QStringLiteral("emailVerified"), account.emailVerified},
        {QStringLiteral("disabled"), account.disabled},
        {QStringLiteral("passwordHash"), account.passwordHash},
        {QStringLiteral("refreshTokenHashes"), QJsonArray::fromStringList(account.refreshTokenHashes)},
        {QStringLiteral("createdAtMs"), double(account.createdAtMs)},
    };
}

std::optional<StoredAccount> fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue uid = object.value(QStringLiteral("uid"));
    if (!value.isObject() || !uid.isString() || uid.toString().isEmpty())
        return std::nullopt;
    StoredAccount account;
    account.uid = uid.toString();
    account.email = object.value(QStringLiteral("email")).toString();
    account.displayName = object.value(QStringLiteral("displayName")).toString();
    account.emailVerified = object.value(QStringLiteral("emailVerified")).toBool();
    account.disabled = object.value(QStringLiteral("disabled")).toBool();
    account.passwordHash = object.value(QStringLiteral("passwordHash")).toString();
    for (const QJsonValue& hash : object.value(QStringLiteral("refreshTokenHashes")).toArray())
        account.refreshTokenHashes.append(hash.toString());
    account.createdAtMs = qint64(object.value(QStringLiteral("createdAtMs")).toDouble());
    return account;
}

}  // namespace

AccountBook AccountBook::load(const QString& filePath)
{
    AccountBook book;
    book.path = filePath;
    const auto content = readPrivateFile(filePath);
    if (!content)
        return book;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*content, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || root.value(formatKey).toInt() != formatVersion)
        throw std::runtime_error(("the account file " + QDir::toNativeSeparators(filePath)
                                  + " is damaged or of an unknown version")
                                     .toStdString());
    for (const QJsonValue& entry : root.value(QStringLiteral("accounts")).toArray()) {
        const auto account = fromJson(entry);
        if (!account)
            throw std::runtime_error(
                ("the account file " + QDir::toNativeSeparators(filePath) + " holds a malformed account").toStdString());
        book.accounts.insert(account->uid, *account);
    }
    return book;
}

const StoredAccount* AccountBook::byUid(const QString& uid) const
{
    const auto found = accounts.constFind(uid);
    return found == accounts.constEnd() ? nullptr : &found.value();
}

const StoredAccount* AccountBook::byEmail(const QString& email) const
{
    const QString wanted = normalizedEmail(email);
    if (wanted.isEmpty())
        return nullptr;
    for (const StoredAccount& account : accounts) {
        if (account.email == wanted)
            return &account;
    }
    return nullptr;
}

void AccountBook::put(const StoredAccount& account)
{
    QHash<QString, StoredAccount> next = accounts;
    next.insert(account.uid, account);
    save(next);
    accounts = std::move(next);
}

QString AccountBook::normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

void AccountBook::save(const QHash<QString, StoredAccount>& content) const
{
    QJsonArray list;
    for (const StoredAccount& account : content)
        list.append(toJson(account));
    const QJsonObject root{{formatKey, formatVersion}, {QStringLiteral("accounts"), list}};
    writePrivateFile(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

}  // namespace cloud::embedded
