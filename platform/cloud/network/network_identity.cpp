/*
 * Signs users in through the identity client and keeps one current user, whose session survives
 * restarts through rememberedSession. The sign-in calls obtain a session and hand it to adopt,
 * which looks up the account, stores the session, then replaces the current user and publishes the
 * change; open restores the stored session without asking the service. A user answers token
 * requests from a cache or refreshes through the owning identity, and a refusal that ends the
 * session leads to drop, as signOut does. Callers may hold a user longer than the identity lives,
 * so users point to it through a QPointer.
 */
#include "platform/cloud/network/network_identity.h"

#include "platform/system/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace cloud {

namespace {

qint64 nowSeconds()
{
    return platform::clock().now().toSecsSinceEpoch();
}

// The service will not give this session another token: it is over.
bool endsSession(const AuthError& error)
{
    // A failure outside this list, such as "network-request-failed", may pass, so the user stays
    // signed in and can try again.
    static const QStringList codes{QStringLiteral("user-token-expired"), QStringLiteral("user-disabled"),
                                   QStringLiteral("user-not-found"), QStringLiteral("invalid-user-token")};
    return codes.contains(error.code());
}

}  // namespace

class NetworkIdentity::NetworkUser : public User {
public:
    NetworkUser(NetworkIdentity* identity, network::IdentityRestClient::Account account, QString refreshToken)
        : identity(identity)
        , fields(std::move(account))
        , refreshToken(std::move(refreshToken))
    {
    }

    QString uid() const override { return fields.uid; }
    QString email() const override { return fields.email; }
    QString displayName() const override { return fields.displayName; }
    bool emailVerified() const override { return fields.emailVerified; }

    QCoro::Task<QString> getIdToken(bool forceRefresh) override
    {
        // With a token taken at second 1000 for 3600 seconds, expiresAt is 4600: at 4299 the
        // cached token is returned, at 4300 the remaining 300 seconds no longer exceed the margin
        // and a refresh follows.
        if (!forceRefresh && !idToken.isEmpty() && expiresAt - nowSeconds() > idTokenRefreshMarginSeconds)
            co_return QString(idToken);
        QPointer<NetworkIdentity> owner = identity;
        if (!owner)
            throw AuthError(QStringLiteral("app-deleted"), QStringLiteral("the identity service was closed"));
        // A coroutine cannot await inside a catch block, so the error is kept here and the session
        // is ended after the block.
        std::exception_ptr failure;
        bool over = false;
        try {
            const network::IdentityRestClient::Session session = co_await owner->client.refresh(refreshToken);
            setToken(session);
        } catch (const AuthError& error) {
            failure = std::current_exception();
            over = endsSession(error);
        }
        if (failure) {
            if (over && owner) {
                // drop releases the identity's hold on this user, which may be the last one, so
                // nothing after it touches the object's members.
                QCoro::Task<void> ending = owner->drop(this);
                co_await std::move(ending);
            }
            std::rethrow_exception(failure);
        }
        co_return QString(idToken);
    }

    QCoro::Task<void> reload() override
    {
        const QString token = co_await getIdToken(false);
        QPointer<NetworkIdentity> owner = identity;
        if (!owner)
            throw AuthError(QStringLiteral("app-deleted"), QStringLiteral("the identity service was closed"));
        fields = co_await owner->client.lookup(token);
        // A user who was replaced or signed out during the lookup must not overwrite the stored
        // session of the current one.
        if (owner && owner->current.get() == this)
            co_await owner->remember(remembered());
    }

    void setToken(const network::IdentityRestClient::Session& session)
    {
        idToken = session.idToken;
        expiresAt = nowSeconds() + session.expiresIn;
        refreshToken = session.refreshToken;
    }
    void revoke()
    {
        // An empty token defeats the cache check in getIdToken even while expiresAt lies ahead, so
        // a caller still holding this user gets nothing more from the cache.
        idToken.clear();
        refreshToken.clear();
    }

    QByteArray remembered() const
    {
        // The keys must match those open reads. The identity token and its expiry are left out, so
        // a restored user refreshes on the first getIdToken.
        const QJsonObject stored{{QStringLiteral("uid"), fields.uid},
                                 {QStringLiteral("email"), fields.email},
                                 {QStringLiteral("displayName"), fields.displayName},
                                 {QStringLiteral("emailVerified"), fields.emailVerified},
                                 {QStringLiteral("refreshToken"), refreshToken}};
        return QJsonDocument(stored).toJson(QJsonDocument::Compact);
    }

private:
    QPointer<NetworkIdentity> identity;
    network::IdentityRestClient::Account fields;
    QString refreshToken;
    QString idToken;
    qint64 expiresAt = 0;
};

// client is built on a reference to manager, so manager must stay declared before it in the class.
NetworkIdentity::NetworkIdentity(Options options)
    : client(std::move(options.endpoint), manager)
    , rememberedSession(options.sessionFile, options.keychainKey, options.useKeychain)
{
}

NetworkIdentity::~NetworkIdentity() = default;

QCoro::Task<std::unique_ptr<NetworkIdentity>> NetworkIdentity::open(Options options)
{
    std::unique_ptr<NetworkIdentity> identity(new NetworkIdentity(std::move(options)));
    try {
        const std::optional<QByteArray> content = co_await identity->rememberedSession.load();
        if (content) {
            const QJsonObject stored = QJsonDocument::fromJson(*content).object();
            network::IdentityRestClient::Account account{stored.value(QStringLiteral("uid")).toString(),
                                                         stored.value(QStringLiteral("email")).toString(),
                                                         stored.value(QStringLiteral("displayName")).toString(),
                                                         stored.value(QStringLiteral("emailVerified")).toBool()};
            const QString refreshToken = stored.value(QStringLiteral("refreshToken")).toString();
            // Content that is not a JSON object reads as empty strings and ends here too: without
            // a uid and a refresh token nobody is restored.
            if (!account.uid.isEmpty() && !refreshToken.isEmpty())
                identity->current = std::make_shared<NetworkUser>(identity.get(), account, refreshToken);
        }
    } catch (const std::exception& error) {
        qInfo("No remembered sign-in restored (%s).", error.what());
    }
    // This runs after a failed restore as well, so a first state is published either way, null
    // when nobody was restored.
    identity->publishAuthState(identity->current);
    co_return identity;
}

UserPtr NetworkIdentity::currentUser() const
{
    return current;
}

QCoro::Task<UserPtr> NetworkIdentity::signInWithEmailAndPassword(QString email, QString password)
{
    const network::IdentityRestClient::Session session = co_await client.signInWithPassword(email, password);
    co_return co_await adopt(session);
}

QCoro::Task<UserPtr> NetworkIdentity::createUserWithEmailAndPassword(QString email, QString password)
{
    const network::IdentityRestClient::Session session = co_await client.signUp(email, password);
    co_return co_await adopt(session);
}

QCoro::Task<UserPtr> NetworkIdentity::signInWithCredential(AuthCredential credential)
{
    const network::IdentityRestClient::Session session =
        co_await client.signInWithIdp(credential.providerId, credential.idToken);
    co_return co_await adopt(session);
}

QCoro::Task<void> NetworkIdentity::signOut()
{
    QCoro::Task<void> ending = drop(current.get());
    co_await std::move(ending);
}

// The former user stays current until the lookup and the save have both succeeded, so a failure in
// either leaves that user signed in. The QPointer is checked after each wait because the identity
// may be destroyed meanwhile.
QCoro::Task<UserPtr> NetworkIdentity::adopt(network::IdentityRestClient::Session session)
{
    QPointer<NetworkIdentity> self(this);
    const network::IdentityRestClient::Account account = co_await client.lookup(session.idToken);
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    auto user = std::make_shared<NetworkUser>(this, account, session.refreshToken);
    user->setToken(session);
    try {
        co_await remember(user->remembered());
    } catch (const std::runtime_error& error) {
        throw AuthError(QStringLiteral("internal-error"), QString::fromStdString(error.what()));
    }
    if (!self)
        throw AuthError(QStringLiteral("app-deleted"));
    if (current)
        current->revoke();
    current = user;
    publishAuthState(current);
    co_return UserPtr(current);
}

QCoro::Task<void> NetworkIdentity::remember(QByteArray session)
{
    co_await rememberedSession.save(session);
}

QCoro::Task<void> NetworkIdentity::drop(const NetworkUser* user)
{
    if (!user || current.get() != user)
        co_return;
    // The user is dropped before the first wait, so currentUser is already null while the stored
    // session is being cleared, and a second drop of the same user returns without another event.
    current->revoke();
    current.reset();
    QPointer<NetworkIdentity> self(this);
    try {
        co_await rememberedSession.clear();
    } catch (const std::exception& error) {
        qWarning("Signing out left the remembered sign-in behind: %s", error.what());
    }
    if (self)
        publishAuthState(nullptr);
}

}  // namespace cloud
