#pragma once

#include "platform/cloud/embedded/embedded_identity_session.h"
#include "platform/cloud/identity.h"
#include "platform/cloud/network/identity_rest_client.h"

#include <QNetworkAccessManager>
#include <memory>

namespace cloud {

// The identity service reached over its REST API: a real project, its emulator, or the
// local service of another program. The signed-in user is remembered between runs (the
// refresh token in the keychain or an owner-only file), restored without a network
// round trip; its identity token is refreshed when it nears its expiry. A refresh that
// the service refuses for good (the account was disabled or removed, the session
// revoked) signs the user out.
class NetworkIdentity : public Identity {
    Q_OBJECT
public:
    struct Options {
        network::IdentityEndpoint endpoint;
        // Where the remembered sign-in is kept, and its key in the keychain.
        QString sessionFile;
        QString keychainKey;
        bool useKeychain = true;
    };

    // A cached identity token this close to its expiry is refreshed instead.
    static constexpr qint64 idTokenRefreshMarginSeconds = 300;

    // Loads the remembered sign-in; the first auth-state event follows.
    static QCoro::Task<std::unique_ptr<NetworkIdentity>> open(Options options);
    ~NetworkIdentity() override;

    UserPtr currentUser() const override;
    QCoro::Task<UserPtr> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<UserPtr> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<UserPtr> signInWithCredential(AuthCredential credential) override;
    QCoro::Task<void> signOut() override;

    // The wire client, for tools and tests that call an endpoint on its own.
    network::IdentityRestClient& rest() { return client; }

private:
    class NetworkUser;
    explicit NetworkIdentity(Options options);

    // Reads the account behind a new session, remembers it and makes it the current user.
    QCoro::Task<UserPtr> adopt(network::IdentityRestClient::Session session);
    // Keeps what a user's session needs to be restored at the next start.
    QCoro::Task<void> remember(QByteArray session);
    // Ends the session of `user` when it is still the current one.
    QCoro::Task<void> drop(const NetworkUser* user);

    QNetworkAccessManager manager;
    network::IdentityRestClient client;
    embedded::RememberedSession rememberedSession;
    std::shared_ptr<NetworkUser> current;
};

}  // namespace cloud
