#pragma once

#include "platform/cloud/embedded/embedded_identity_accounts.h"
#include "platform/cloud/embedded/embedded_identity_passwords.h"
#include "platform/cloud/embedded/embedded_identity_session.h"
#include "platform/cloud/identity.h"

#include <QDateTime>
#include <QHash>
#include <memory>
#include <optional>

namespace cloud {

// A valid identity token: whose it is, and when (seconds since the epoch) it expires.
struct VerifiedIdToken {
    QString uid;
    qint64 expiresAt = 0;
};

// The identity service of the embedded default: e-mail/password accounts with salted
// PBKDF2-SHA256 hashes, HMAC-signed identity tokens that expire after an hour and are
// refreshed from the session's refresh token, and a sign-in that is remembered across
// runs. Everything lives under <data folder>/identity, owner-only. Times come from
// platform::clock(). Lives on the event-loop thread; password hashing runs on a worker.
class EmbeddedIdentity : public Identity {
    Q_OBJECT
public:
    struct Options {
        int passwordIterations = embedded::defaultPasswordIterations;
        // Keep the remembered sign-in in the system keychain when it answers.
        bool useKeychain = true;
        // Whose remembered sign-in this is, among programs on the same data folder (see
        // embedded::profiledName); checked by the caller.
        QString signInProfile;
    };

    // An account as the local service sees it.
    struct Account {
        QString uid;
        QString email;
        QString displayName;
        bool emailVerified = false;
        bool disabled = false;
    };

    static constexpr qint64 idTokenLifetimeSeconds = 3600;
    // A cached identity token this close to its expiry is refreshed instead.
    static constexpr qint64 idTokenRefreshMarginSeconds = 300;
    // Sign-in with a wrong password this many times within the window blocks further
    // attempts for that account until the oldest of them leaves the window.
    static constexpr int maxFailedSignIns = 5;
    static constexpr qint64 failedSignInWindowSeconds = 15 * 60;
    static constexpr int minimumPasswordLength = 6;

    // Opens (creating on first use) the accounts, the token-signing key and the remembered
    // session under <folder>/identity; the first auth-state event follows. Throws
    // CloudError(Database) naming the folder when the stored files are damaged or cannot
    // be read or written.
    static QCoro::Task<std::unique_ptr<EmbeddedIdentity>> open(QString folder, Options options);
    static QCoro::Task<std::unique_ptr<EmbeddedIdentity>> open(const QString& folder) { return open(folder, Options{}); }
    ~EmbeddedIdentity() override;

    UserPtr currentUser() const override;
    QCoro::Task<UserPtr> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<UserPtr> createUserWithEmailAndPassword(QString email, QString password) override;
    // A Google ID token can only be accepted once its signature is verified against
    // Google's keys, which this offline service does not have: always "invalid-credential".
    QCoro::Task<UserPtr> signInWithCredential(AuthCredential credential) override;
    QCoro::Task<void> signOut() override;

    // For the local service and the demo data. Operations on a uid without account fail
    // with AuthError("user-not-found").
    std::optional<Account> account(const QString& uid) const;
    std::optional<Account> accountByEmail(const QString& email) const;
    // Creates an account without signing in; fails as createUserWithEmailAndPassword.
    QCoro::Task<QString> createAccount(const QString& email, const QString& password, const QString& displayName,
                                       bool emailVerified);
    void setEmailVerified(const QString& uid);
    // Fails with "weak-password" under the minimum length.
    QCoro::Task<void> setPassword(QString uid, QString password);
    void setDisabled(const QString& uid, bool disabled);
    // The uid of a valid, unexpired identity token of an enabled account; else none.
    std::optional<QString> verifyIdToken(const QString& token) const;
    // The same with the token's expiry, for those who hold on to a checked token.
    std::optional<VerifiedIdToken> verifiedIdToken(const QString& token) const;

    // The service side of the identity REST API, for the local service: sessions handed
    // to other programs, apart from this program's own signed-in user. Failures are the
    // AuthErrors of the matching sign-in calls above.
    struct IssuedSession {
        Account account;
        QString idToken;
        // Carries the uid, so a refresh needs nothing else.
        QString refreshToken;
        qint64 expiresIn = idTokenLifetimeSeconds;
    };
    QCoro::Task<IssuedSession> passwordSession(QString email, QString password);
    QCoro::Task<IssuedSession> newAccountSession(QString email, QString password);
    // A fresh identity token for a refresh token: "user-token-expired" when it is unknown,
    // malformed or was revoked, "user-disabled" or "user-not-found" for its account.
    IssuedSession refreshSession(const QString& refreshToken) const;
    // Changes the display name and/or the password of the account.
    QCoro::Task<Account> updateAccount(QString uid, std::optional<QString> displayName, std::optional<QString> password);

Q_SIGNALS:
    // The stored account of this uid was added or changed (emitted once it is stored).
    void accountChanged(const QString& uid);

private:
    class EmbeddedUser;
    struct Session {
        QString uid;
        QString refreshToken;
    };
    struct MintedToken {
        QString token;
        qint64 expiresAt = 0;
    };

    EmbeddedIdentity(QString folder, Options options, embedded::AccountBook accounts, QByteArray signingKey);

    // The stored account of a live session; throws the AuthError a refresh would give.
    const embedded::StoredAccount& sessionAccount(const Session& session) const;
    MintedToken mintIdToken(const Session& session) const;
    IssuedSession issue(const Session& session) const;
    // (Coroutines that read their arguments after suspending take them by value.)
    // The uid of the account the password opens; throws the sign-in's AuthError.
    QCoro::Task<QString> checkPassword(QString email, QString password);
    // Stores a new refresh token for the account.
    Session openSession(const QString& uid);
    QCoro::Task<UserPtr> startSession(QString uid);
    QCoro::Task<QString> addAccount(QString email, QString password, QString displayName, bool emailVerified);
    const embedded::StoredAccount& existing(const QString& uid) const;
    void store(const embedded::StoredAccount& account);
    bool throttled(const QString& uid);
    // What a password is checked against when no account has the address.
    QString standInHash() const;

    QString folder;
    Options options;
    embedded::AccountBook accounts;
    QByteArray signingKey;
    embedded::RememberedSession rememberedSession;
    std::shared_ptr<EmbeddedUser> current;
    QHash<QString, QList<QDateTime>> failedSignIns;
};

}  // namespace cloud
