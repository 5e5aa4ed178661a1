#include "platform/cloud/network/identity_rest_client.h"

#include "platform/cloud/identity.h"
#include "platform/cloud/network/identity_wire_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace cloud::network {

namespace {

const QString identityHost = QStringLiteral("identitytoolkit.googleapis.com");
const QString tokenHost = QStringLiteral("securetoken.googleapis.com");

[[noreturn]] void unreadable(const QString& what)
{
    throw AuthError(QStringLiteral("internal-error"), QStringLiteral("the identity service answered %1").arg(what));
}

// "3600" on the wire, a number from some servers.
qint64 lifetime(const QJsonValue& value)
{
    const double seconds = value.isString() ? value.toString().toDouble() : value.toDouble();
    return seconds > 0 && seconds < 1e7 ? qint64(seconds) : 3600;
}

IdentityRestClient::Session sessionOf(const QJsonObject& answer)
{
    IdentityRestClient::Session session{answer.value(QStringLiteral("localId")).toString(),
                                        answer.value(QStringLiteral("idToken")).toString(),
                                        answer.value(QStringLiteral("refreshToken")).toString(),
                                        lifetime(answer.value(QStringLiteral("expiresIn")))};
    if (session.uid.isEmpty() || session.idToken.isEmpty() || session.refreshToken.isEmpty())
        unreadable(QStringLiteral("a sign-in without its tokens"));
    return session;
}

IdentityRestClient::Account accountOf(const QJsonObject& user)
{
    IdentityRestClient::Account account{user.value(QStringLiteral("localId")).toString(),
                                        user.value(QStringLiteral("email")).toString(),
                                        user.value(QStringLiteral("displayName")).toString(),
                                        user.value(QStringLiteral("emailVerified")).toBool(),
                                        user.value(QStringLiteral("disabled")).toBool()};
    if (account.uid.isEmpty())
        unreadable(QStringLiteral("an account without its id"));
    return account;
}

}  // namespace

QUrl IdentityEndpoint::url(const QString& host, const QString& path) const
{
    QUrl url;
    if (origin.isEmpty()) {
        url = QUrl(QStringLiteral("https://") + host);
        url.setPath(path);
    } else {
        url = origin;
        url.setPath(QLatin1Char('/') + host + path);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(apiKey)));
    url.setQuery(query);
    return url;
}

IdentityRestClient::IdentityRestClient(IdentityEndpoint endpoint, QNetworkAccessManager& network)
    : where(std::move(endpoint))
    , network(network)
{
}

QCoro::Task<QJsonObject> IdentityRestClient::call(QUrl url, QByteArray contentType, QByteArray body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept", "application/json");
    const RestReply reply = co_await sendRequest(network, request, QByteArrayLiteral("POST"), body);
    if (!reply.answered())
        throw AuthError(QStringLiteral("network-request-failed"), reply.failure);
    const QJsonObject answer = reply.json();
    if (reply.status >= 200 && reply.status < 300) {
        if (answer.isEmpty())
            unreadable(QStringLiteral("with no JSON object"));
        co_return answer;
    }
    const QString message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        unreadable(QStringLiteral("HTTP %1 with no error message").arg(reply.status));
    throw AuthError(authCodeOfWireMessage(message), message);
}

QCoro::Task<QJsonObject> IdentityRestClient::accounts(QString method, QJsonObject body)
{
    const QUrl url = where.url(identityHost, QStringLiteral("/v1/accounts:") + method);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray type = QByteArrayLiteral("application/json");
    co_return co_await call(url, type, bytes);
}

QCoro::Task<IdentityRestClient::Session> IdentityRestClient::passwordSession(QString method, QString email,
                                                                              QString password)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await accounts(method, body);
    co_return sessionOf(answer);
}

QCoro::Task<IdentityRestClient::Session> IdentityRestClient::signUp(QString email, QString password)
{
    return passwordSession(QStringLiteral("signUp"), std::move(email), std::move(password));
}

QCoro::Task<IdentityRestClient::Session> IdentityRestClient::signInWithPassword(QString email, QString password)
{
    return passwordSession(QStringLiteral("signInWithPassword"), std::move(email), std::move(password));
}

QCoro::Task<IdentityRestClient::Session> IdentityRestClient::signInWithIdp(QString providerId, QString idToken)
{
    QUrlQuery postBody;
    postBody.addQueryItem(QStringLiteral("id_token"), QString::fromLatin1(QUrl::toPercentEncoding(idToken)));
    postBody.addQueryItem(QStringLiteral("providerId"), QString::fromLatin1(QUrl::toPercentEncoding(providerId)));
    const QJsonObject body{{QStringLiteral("postBody"), postBody.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                           {QStringLiteral("returnIdpCredential"), true},
                           {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await accounts(QStringLiteral("signInWithIdp"), body);
    // The address belongs to an account that signs in another way: the service gives no
    // tokens and asks for that sign-in first.
    if (answer.value(QStringLiteral("needConfirmation")).toBool())
        throw AuthError(QStringLiteral("account-exists-with-different-credential"));
    co_return sessionOf(answer);
}

QCoro::Task<IdentityRestClient::Account> IdentityRestClient::lookup(QString idToken)
{
    const QJsonObject body{{QStringLiteral("idToken"), idToken}};
    const QJsonObject answer = co_await accounts(QStringLiteral("lookup"), body);
    const QJsonArray users = answer.value(QStringLiteral("users")).toArray();
    if (users.isEmpty())
        throw AuthError(QStringLiteral("user-token-expired"), QStringLiteral("the account no longer exists"));
    co_return accountOf(users.first().toObject());
}

QCoro::Task<IdentityRestClient::Account> IdentityRestClient::update(QString idToken, std::optional<QString> displayName,
                                                                    std::optional<QString> password)
{
    QJsonObject body{{QStringLiteral("idToken"), idToken}, {QStringLiteral("returnSecureToken"), false}};
    if (displayName)
        body.insert(QStringLiteral("displayName"), *displayName);
    if (password)
        body.insert(QStringLiteral("password"), *password);
    const QJsonObject answer = co_await accounts(QStringLiteral("update"), body);
    co_return accountOf(answer);
}

QCoro::Task<IdentityRestClient::Session> IdentityRestClient::refresh(QString refreshToken)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
    const QUrl url = where.url(tokenHost, QStringLiteral("/v1/token"));
    const QByteArray type = QByteArrayLiteral("application/x-www-form-urlencoded");
    const QByteArray bytes = form.toString(QUrl::FullyEncoded).toUtf8();
    const QJsonObject answer = co_await call(url, type, bytes);
    Session session{answer.value(QStringLiteral("user_id")).toString(),
                    answer.value(QStringLiteral("id_token")).toString(),
                    answer.value(QStringLiteral("refresh_token")).toString(),
                    lifetime(answer.value(QStringLiteral("expires_in")))};
    if (session.idToken.isEmpty())
        unreadable(QStringLiteral("a refresh without a token"));
    if (session.refreshToken.isEmpty())
        session.refreshToken = refreshToken;
    co_return session;
}

}  // namespace cloud::network
