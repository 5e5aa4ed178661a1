#include "platform/cloud/embedded/embedded_identity.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/embedded_crypto.h"
#include "platform/cloud/embedded/embedded_identity_storage.h"
#include "platform/cloud/embedded/embedded_identity_tokens.h"
#include "platform/system/clock.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace cloud {

namespace {

// Sessions kept per account; the oldest is dropped beyond this.
constexpr int maxSessionsPerAccount = 10;
const QString issuer = QStringLiteral("mivora-embedded-identity");

qint64 nowSeconds()
{
    return platform::clock().now().toSecsSinceEpoch();
}

bool isValidEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return pattern.match(email).hasMatch();
}

QString newUid()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString uid;
    for (const char byte : embedded::secureRandomBytes(28))
        uid += alphabet.at(quint8(byte) % alphabet.size());
    return uid;
}

// Failures of the identity's own files while it runs: the operation fails as the real
// service does when it cannot complete a request.
[[noreturn]] void internalError(const std::exception& error)
{
    throw AuthError(QStringLiteral("internal-error"), QString::fromStdString(error.what()));
}

EmbeddedIdentity::Account publicView(const embedded::StoredAccount& stored)
{
    return {stored.uid, stored.email, stored.displayName, stored.emailVerified, stored.disabled};
}

}  // namespace

class EmbeddedIdentity::EmbeddedUser : public User {
public:
    EmbeddedUser(EmbeddedIdentity* identity, Session session, const embedded::StoredAccount& account)
        : identity(identity)
        , session(std::move(session))
    {
        take(account);
    }

    QString uid() const override { return session.uid; }
    QString email() const override { return fields.email; }
    QString displayName() const override { return fields.displayName; }
    bool emailVerified() const override { return fields.emailVerified; }

    QCoro::Task<QString> getIdToken(bool forceRefresh) override
    {
        if (!forceRefresh && !cached.token.isEmpty()
            && cached.expiresAt - nowSeconds() > idTokenRefreshMarginSeconds)
            co_return QString(cached.token);  // a copy: QCoro 0.8 moves from a co_returned lvalue
        cached = owner().mintIdToken(session);
        co_return QString(cached.token);  // a copy: QCoro 0.8 moves from a co_returned lvalue
    }

    QCoro::Task<void> reload() override
    {
        take(owner().sessionAccount(session));
        co_return;
    }

    const Session& sessionData() const { return session; }
    void revoke() { cached = {}; }

private:
    EmbeddedIdentity& owner() const
    {
        if (!identity)
            throw AuthError(QStringLiteral("app-deleted"), QStringLiteral("the identity service was closed"));
        return *identity;
    }
    void take(const embedded::StoredAccount& account) { fields = publicView(account); }

    QPointer<EmbeddedIdentity> identity;
    Session session;
    Account fields;
    MintedToken cached;
};

EmbeddedIdentity::EmbeddedIdentity(QString folder, Options options, embedded::AccountBook accounts, QByteArray signingKey)
    : folder(std::move(folder))
    , options(options)
    , accounts(std::move(accounts))
    , signingKey(std::move(signingKey))
    , rememberedSession(
          this->folder + u'/' + embedded::profiledName(QStringLiteral("session"), options.signInProfile)
              + QStringLiteral(".json"),
          embedded::profiledName(QStringLiteral("session-") + embedded::sha256Hex(this->folder).left(16),
                                 options.signInProfile),
          options.useKeychain)
{
}

EmbeddedIdentity::~EmbeddedIdentity() = default;

QCoro::Task<std::unique_ptr<EmbeddedIdentity>> EmbeddedIdentity::open(QString dataFolder, Options options)
{
    const QString folder = QDir(dataFolder).absoluteFilePath(QStringLiteral("identity"));
    std::unique_ptr<EmbeddedIdentity> identity;
    try {
        embedded::ensurePrivateFolder(folder);
        identity.reset(new EmbeddedIdentity(folder, options,
                                            embedded::AccountBook::load(folder + QStringLiteral("/accounts.json")),
                                            embedded::loadOrCreateKey(folder + QStringLiteral("/token-signing.key"))));
    } catch (const std::runtime_error& error) {
        throw CloudError(CloudError::Kind::Database,
                         QStringLiteral("The identity store in %1 cannot be opened: %2")
                             .arg(QDir::toNativeSeparators(folder), QString::fromStdString(error.what())));
    }

    // A remembered session that cannot be read or no longer matches its account (signed
    // out elsewhere, account removed or disabled) simply means nobody is signed in.
    try {
        const std::optional<QByteArray> content = co_await identity->rememberedSession.load();
        if (content) {
            const QJsonObject stored = QJsonDocument::fromJson(*content).object();
            const Session session{stored.value(QStringLiteral("uid")).toString(),
                                  stored.value(QStringLiteral("refreshToken")).toString()};
            const embedded::StoredAccount& account = identity->sessionAccount(session);
            identity->current = std::make_shared<EmbeddedUser>(identity.get(), session, account);
        }
    } catch (const std::exception& error) {
        qInfo("No remembered sign-in restored (%s).", error.what());
    }
    identity->publishAuthState(identity->current);
    co_return identity;
}

UserPtr EmbeddedIdentity::currentUser() const
{
    return current;
}

QCoro::Task<UserPtr> EmbeddedIdentity::signInWithEmailAndPassword(QString email, QString password)
{
    QPointer<EmbeddedIdentity> self(this);
    const QString uid = co_await checkPassword(email, password);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    co_return co_await startSession(uid);
}

QCoro::Task<QString> EmbeddedIdentity::checkPassword(QString email, QString password)
{
    if (!isValidEmail(embedded::AccountBook::normalizedEmail(email)))
        throw AuthError(QStringLiteral("invalid-email"));
    const embedded::StoredAccount* found = accounts.byEmail(email);
    if (!found) {
        // A password is checked as long as for an account, so that how soon the answer
        // comes does not tell which addresses have one.
        co_await QtConcurrent::run(embedded::verifyPassword, password, standInHash());
        throw AuthError(QStringLiteral("user-not-found"));
    }
    if (found->disabled)
        throw AuthError(QStringLiteral("user-disabled"));
    const QString uid = found->uid;
    if (throttled(uid))
        throw AuthError(QStringLiteral("too-many-requests"), QStringLiteral("too many failed sign-in attempts"));
    // Counted as a failure until it is found to match: guesses sent at once would all
    // pass the check above while the first is still being hashed.
    failedSignIns[uid].append(platform::clock().now());

    QPointer<EmbeddedIdentity> self(this);
    const bool matches = co_await QtConcurrent::run(embedded::verifyPassword, password, found->passwordHash);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    if (!matches)
        throw AuthError(QStringLiteral("wrong-password"));
    failedSignIns.remove(uid);
    // The account may have changed while the hash was checked.
    if (existing(uid).disabled)
        throw AuthError(QStringLiteral("user-disabled"));
    co_return uid;
}

QCoro::Task<UserPtr> EmbeddedIdentity::createUserWithEmailAndPassword(QString email, QString password)
{
    QPointer<EmbeddedIdentity> self(this);
    const QString uid = co_await addAccount(email, password, QString(), false);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    co_return co_await startSession(uid);
}

QCoro::Task<UserPtr> EmbeddedIdentity::signInWithCredential(AuthCredential credential)
{
    Q_UNUSED(credential)
    throw AuthError(QStringLiteral("invalid-credential"),
                    QStringLiteral("the embedded identity service cannot verify Google ID tokens"));
    co_return {};
}

QCoro::Task<void> EmbeddedIdentity::signOut()
{
    if (!current)
        co_return;
    const Session session = current->sessionData();
    current->revoke();
    current.reset();
    QPointer<EmbeddedIdentity> self(this);
    try {
        if (const embedded::StoredAccount* account = accounts.byUid(session.uid)) {
            embedded::StoredAccount updated = *account;
            updated.refreshTokenHashes.removeAll(embedded::sha256Hex(session.refreshToken));
            accounts.put(updated);
            Q_EMIT accountChanged(updated.uid);
        }
        co_await rememberedSession.clear();
    } catch (const std::exception& error) {
        // Signing out cannot fail for the user; a leftover session no longer matches its
        // account (its refresh token was dropped above) and is ignored at the next start.
        qWarning("Signing out left stored data behind: %s", error.what());
    }
    if (self)
        publishAuthState(nullptr);
}

std::optional<EmbeddedIdentity::Account> EmbeddedIdentity::account(const QString& uid) const
{
    const embedded::StoredAccount* found = accounts.byUid(uid);
    return found ? std::optional(publicView(*found)) : std::nullopt;
}

std::optional<EmbeddedIdentity::Account> EmbeddedIdentity::accountByEmail(const QString& email) const
{
    const embedded::StoredAccount* found = accounts.byEmail(email);
    return found ? std::optional(publicView(*found)) : std::nullopt;
}

QCoro::Task<QString> EmbeddedIdentity::createAccount(const QString& email, const QString& password,
                                                     const QString& displayName, bool emailVerified)
{
    return addAccount(email, password, displayName, emailVerified);
}

void EmbeddedIdentity::setEmailVerified(const QString& uid)
{
    embedded::StoredAccount updated = existing(uid);
    updated.emailVerified = true;
    store(updated);
}

QCoro::Task<void> EmbeddedIdentity::setPassword(QString uid, QString password)
{
    existing(uid);
    if (password.toUcs4().size() < minimumPasswordLength)
        throw AuthError(QStringLiteral("weak-password"));
    QPointer<EmbeddedIdentity> self(this);
    const QString hash = co_await QtConcurrent::run(embedded::hashPassword, password, options.passwordIterations);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    embedded::StoredAccount updated = existing(uid);
    updated.passwordHash = hash;
    store(updated);
    failedSignIns.remove(uid);
}

void EmbeddedIdentity::setDisabled(const QString& uid, bool disabled)
{
    embedded::StoredAccount updated = existing(uid);
    updated.disabled = disabled;
    store(updated);
}

std::optional<QString> EmbeddedIdentity::verifyIdToken(const QString& token) const
{
    const auto verified = verifiedIdToken(token);
    return verified ? std::optional<QString>(verified->uid) : std::nullopt;
}

std::optional<VerifiedIdToken> EmbeddedIdentity::verifiedIdToken(const QString& token) const
{
    const auto claims = embedded::verifyToken(token, signingKey, nowSeconds());
    if (!claims || claims->value(QStringLiteral("iss")).toString() != issuer)
        return std::nullopt;
    const QString uid = claims->value(QStringLiteral("sub")).toString();
    const embedded::StoredAccount* found = accounts.byUid(uid);
    if (!found || found->disabled)
        return std::nullopt;
    // verifyToken has checked that the expiry is a finite time still to come.
    return VerifiedIdToken{uid, qint64(claims->value(QStringLiteral("exp")).toDouble())};
}

const embedded::StoredAccount& EmbeddedIdentity::sessionAccount(const Session& session) const
{
    const embedded::StoredAccount* found = accounts.byUid(session.uid);
    if (!found)
        throw AuthError(QStringLiteral("user-not-found"));
    if (found->disabled)
        throw AuthError(QStringLiteral("user-disabled"));
    if (session.refreshToken.isEmpty()
        || !found->refreshTokenHashes.contains(embedded::sha256Hex(session.refreshToken)))
        throw AuthError(QStringLiteral("user-token-expired"));
    return *found;
}

QCoro::Task<EmbeddedIdentity::IssuedSession> EmbeddedIdentity::passwordSession(QString email, QString password)
{
    QPointer<EmbeddedIdentity> self(this);
    const QString uid = co_await checkPassword(email, password);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    co_return issue(openSession(uid));
}

QCoro::Task<EmbeddedIdentity::IssuedSession> EmbeddedIdentity::newAccountSession(QString email, QString password)
{
    QPointer<EmbeddedIdentity> self(this);
    const QString uid = co_await addAccount(email, password, QString(), false);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    co_return issue(openSession(uid));
}

EmbeddedIdentity::IssuedSession EmbeddedIdentity::refreshSession(const QString& refreshToken) const
{
    // The wire form is "<uid>.<secret>"; uids never hold a dot.
    const qsizetype dot = refreshToken.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        throw AuthError(QStringLiteral("user-token-expired"));
    return issue({refreshToken.left(dot), refreshToken.mid(dot + 1)});
}

QCoro::Task<EmbeddedIdentity::Account> EmbeddedIdentity::updateAccount(QString uid, std::optional<QString> displayName,
                                                                      std::optional<QString> password)
{
    existing(uid);
    if (password) {
        QPointer<EmbeddedIdentity> self(this);
        co_await setPassword(uid, *password);
        if (!self)
            throw AuthError(QStringLiteral("app-deleted"));
    }
    embedded::StoredAccount updated = existing(uid);
    if (displayName) {
        updated.displayName = displayName->trimmed();
        store(updated);
    }
    co_return publicView(updated);
}

EmbeddedIdentity::IssuedSession EmbeddedIdentity::issue(const Session& session) const
{
    const MintedToken token = mintIdToken(session);
    return {publicView(sessionAccount(session)), token.token, session.uid + QLatin1Char('.') + session.refreshToken,
            idTokenLifetimeSeconds};
}

EmbeddedIdentity::MintedToken EmbeddedIdentity::mintIdToken(const Session& session) const
{
    const embedded::StoredAccount& account = sessionAccount(session);
    const qint64 now = nowSeconds();
    const qint64 expiresAt = now + idTokenLifetimeSeconds;
    const QJsonObject claims{
        {QStringLiteral("iss"), issuer},
        {QStringLiteral("sub"), account.uid},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("email_verified"), account.emailVerified},
        {QStringLiteral("iat"), double(now)},
        {QStringLiteral("exp"), double(expiresAt)},
    };
    return {embedded::signToken(claims, signingKey), expiresAt};
}

EmbeddedIdentity::Session EmbeddedIdentity::openSession(const QString& uid)
{
    const Session session{uid, embedded::randomToken()};
    embedded::StoredAccount updated = existing(uid);
    updated.refreshTokenHashes.append(embedded::sha256Hex(session.refreshToken));
    while (updated.refreshTokenHashes.size() > maxSessionsPerAccount)
        updated.refreshTokenHashes.removeFirst();
    store(updated);
    return session;
}

QCoro::Task<UserPtr> EmbeddedIdentity::startSession(QString uid)
{
    const Session session = openSession(uid);

    QJsonObject remembered;
    remembered.insert(QStringLiteral("uid"), session.uid);
    remembered.insert(QStringLiteral("refreshToken"), session.refreshToken);
    const QByteArray content = QJsonDocument(remembered).toJson(QJsonDocument::Compact);
    QPointer<EmbeddedIdentity> self(this);
    try {
        co_await rememberedSession.save(content);
    } catch (const std::runtime_error& error) {
        internalError(error);
    }
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    // A sign-in replaces the previous session, as the real service does.
    if (current && current->sessionData().uid != uid)
        current->revoke();
    current = std::make_shared<EmbeddedUser>(this, session, existing(uid));
    publishAuthState(current);
    co_return UserPtr(current);
}

QCoro::Task<QString> EmbeddedIdentity::addAccount(QString email, QString password, QString displayName,
                                                  bool emailVerified)
{
    const QString normalized = embedded::AccountBook::normalizedEmail(email);
    if (!isValidEmail(normalized))
        throw AuthError(QStringLiteral("invalid-email"));
    if (accounts.byEmail(normalized))
        throw AuthError(QStringLiteral("email-already-in-use"));
    if (password.toUcs4().size() < minimumPasswordLength)
        throw AuthError(QStringLiteral("weak-password"));

    QPointer<EmbeddedIdentity> self(this);
    const QString hash = co_await QtConcurrent::run(embedded::hashPassword, password, options.passwordIterations);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    // Another registration of the same address may have finished meanwhile.
    if (accounts.byEmail(normalized))
        throw AuthError(QStringLiteral("email-already-in-use"));

    embedded::StoredAccount account;
    account.uid = newUid();
    account.email = normalized;
    account.displayName = displayName.trimmed();
    account.emailVerified = emailVerified;
    account.passwordHash = hash;
    account.createdAtMs = platform::clock().now().toMSecsSinceEpoch();
    store(account);
    co_return account.uid;
}

const embedded::StoredAccount& EmbeddedIdentity::existing(const QString& uid) const
{
    const embedded::StoredAccount* found = accounts.byUid(uid);
    if (!found)
        throw AuthError(QStringLiteral("user-not-found"));
    return *found;
}

void EmbeddedIdentity::store(const embedded::StoredAccount& account)
{
    try {
        accounts.put(account);
        Q_EMIT accountChanged(account.uid);
    } catch (const std::runtime_error& error) {
        internalError(error);
    }
}

QString EmbeddedIdentity::standInHash() const
{
    // The shape of a stored hash with the count new ones get; it matches no password.
    const QString nothing = QString::fromLatin1(QByteArray(32, '\0').toBase64());
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(options.passwordIterations)
        .arg(QString::fromLatin1(embedded::secureRandomBytes(16).toBase64()), nothing);
}

bool EmbeddedIdentity::throttled(const QString& uid)
{
    const auto found = failedSignIns.find(uid);
    if (found == failedSignIns.end())
        return false;
    const QDateTime windowStart = platform::clock().now().addSecs(-failedSignInWindowSeconds);
    found->removeIf([&](const QDateTime& at) { return at <= windowStart; });
    return found->size() >= maxFailedSignIns;
}

}  // namespace cloud
