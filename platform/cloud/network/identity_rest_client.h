#pragma once

#include "platform/cloud/network/rest_call.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace cloud::network {

// Where the identity REST API is served and the API key that names the project.
struct IdentityEndpoint {
    // Empty: the identity service itself (https://identitytoolkit.googleapis.com and
    // https://securetoken.googleapis.com). Else the origin of a server that answers the
    // same paths under the service's host name (/identitytoolkit.googleapis.com/v1/...),
    // as the emulator and the local service do.
    QUrl origin;
    QString apiKey;

    // The address of `path` on the service `host`, with the API key.
    QUrl url(const QString& host, const QString& path) const;
};

// The identity service's REST API, one call per endpoint. Every call fails with
// cloud::AuthError: the service's error mapped to its code, "network-request-failed"
// when no answer came, "internal-error" for an answer that cannot be read.
class IdentityRestClient {
public:
    // What a sign-in or sign-up hands out.
    struct Session {
        QString uid;
        QString idToken;
        QString refreshToken;
        qint64 expiresIn = 3600;
    };
    struct Account {
        QString uid;
        QString email;
        QString displayName;
        bool emailVerified = false;
        bool disabled = false;
    };

    IdentityRestClient(IdentityEndpoint endpoint, QNetworkAccessManager& network);

    const IdentityEndpoint& endpoint() const { return where; }

    QCoro::Task<Session> signUp(QString email, QString password);
    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // Signs in with an identity provider's ID token ("google.com"); an account of the
    // same address made another way fails with "account-exists-with-different-credential".
    QCoro::Task<Session> signInWithIdp(QString providerId, QString idToken);
    QCoro::Task<Account> lookup(QString idToken);
    QCoro::Task<Account> update(QString idToken, std::optional<QString> displayName, std::optional<QString> password);
    // A fresh identity token for a refresh token (the secure-token endpoint).
    QCoro::Task<Session> refresh(QString refreshToken);

private:
    QCoro::Task<QJsonObject> call(QUrl url, QByteArray contentType, QByteArray body);
    QCoro::Task<QJsonObject> accounts(QString method, QJsonObject body);
    // Sign-up and password sign-in: the same body to two methods.
    QCoro::Task<Session> passwordSession(QString method, QString email, QString password);

    IdentityEndpoint where;
    QNetworkAccessManager& network;
};

}  // namespace cloud::network
