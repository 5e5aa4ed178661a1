#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace cloud::embedded {

// One account of the embedded identity service, as stored.
struct StoredAccount {
    QString uid;
    // Lower case; the key for sign-in.
    QString email;
    QString displayName;
    bool emailVerified = false;
    bool disabled = false;
    // See embedded_identity_passwords.h; empty for an account without a password.
    QString passwordHash;
    // SHA-256 digests of the refresh tokens of its live sessions.
    QStringList refreshTokenHashes;
    qint64 createdAtMs = 0;
};

// The accounts, kept in one owner-only JSON file that is rewritten on every change.
class AccountBook {
public:
    // Reads the file (none yet: no accounts). Throws std::runtime_error naming the file
    // when it cannot be read or is not an account file.
    static AccountBook load(const QString& filePath);

    const StoredAccount* byUid(const QString& uid) const;
    const StoredAccount* byEmail(const QString& email) const;
    QList<StoredAccount> all() const { return accounts.values(); }

    // Adds or replaces the account and saves the file; throws std::runtime_error when
    // the file cannot be written (the book then stays as it was).
    void put(const StoredAccount& account);

    static QString normalizedEmail(const QString& email);

private:
    void save(const QHash<QString, StoredAccount>& content) const;

    QString path;
    QHash<QString, StoredAccount> accounts;
};

}  // namespace cloud::embedded
