#include "localservice/identity_endpoints.h"

#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/network/identity_wire_errors.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace localservice {

namespace {

const QString accountsPrefix = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:");
const QString tokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");

// The service's error form: {"error": {"code": 400, "message": "EMAIL_EXISTS", "errors": [...]}}.
HttpResponse wireError(const QString& code)
{
    const cloud::network::WireError error = cloud::network::wireErrorOfAuthCode(code);
    const QJsonObject detail{{QStringLiteral("message"), error.message},
                             {QStringLiteral("reason"), QStringLiteral("invalid")},
                             {QStringLiteral("domain"), QStringLiteral("global")}};
    return HttpResponse::json({{QStringLiteral("error"),
                                QJsonObject{{QStringLiteral("code"), error.status},
                                            {QStringLiteral("message"), error.message},
                                            {QStringLiteral("errors"), QJsonArray{detail}}}}},
                              error.status);
}

class WireFailure : public std::runtime_error {
public:
    explicit WireFailure(QString code) : std::runtime_error(code.toStdString()), code(std::move(code)) {}
    QString code;
};

QString text(const QJsonObject& body, const QString& key, const QString& missing)
{
    const QJsonValue value = body.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw WireFailure(missing);
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& body, const QString& key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw WireFailure(QStringLiteral("internal-error"));
    return value.toString();
}

QJsonObject userObject(const cloud::EmbeddedIdentity::Account& account)
{
    return {{QStringLiteral("localId"), account.uid},
            {QStringLiteral("email"), account.email},
            {QStringLiteral("displayName"), account.displayName},
            {QStringLiteral("emailVerified"), account.emailVerified},
            {QStringLiteral("disabled"), account.disabled}};
}

QJsonObject sessionObject(const cloud::EmbeddedIdentity::IssuedSession& session)
{
    QJsonObject answer = userObject(session.account);
    answer.insert(QStringLiteral("idToken"), session.idToken);
    answer.insert(QStringLiteral("refreshToken"), session.refreshToken);
    answer.insert(QStringLiteral("expiresIn"), QString::number(session.expiresIn));
    return answer;
}

}  // namespace

IdentityEndpoints::IdentityEndpoints(cloud::EmbeddedIdentity& identity)
    : identity(identity)
{
}

bool IdentityEndpoints::serves(const QString& path)
{
    return path.startsWith(accountsPrefix) || path == tokenPath;
}

QCoro::Task<HttpResponse> IdentityEndpoints::answer(HttpRequest request)
{
    const QString path = request.url.path();
    if (request.method != "POST")
        co_return HttpResponse::error(405, QStringLiteral("Use POST."));
    try {
        if (path == tokenPath)
            co_return token(request);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        co_return co_await accounts(path.mid(accountsPrefix.size()), body);
    } catch (const WireFailure& failure) {
        co_return wireError(failure.code);
    } catch (const cloud::AuthError& error) {
        co_return wireError(error.code());
    }
}

QCoro::Task<HttpResponse> IdentityEndpoints::accounts(QString method, QJsonObject body)
{
    if (method == QLatin1String("signUp")) {
        const QString email = text(body, QStringLiteral("email"), QStringLiteral("invalid-email"));
        const QString password = text(body, QStringLiteral("password"), QStringLiteral("weak-password"));
        const cloud::EmbeddedIdentity::IssuedSession session = co_await identity.newAccountSession(email, password);
        co_return HttpResponse::json(sessionObject(session));
    }
    if (method == QLatin1String("signInWithPassword")) {
        const QString email = text(body, QStringLiteral("email"), QStringLiteral("invalid-email"));
        const QString password = text(body, QStringLiteral("password"), QStringLiteral("wrong-password"));
        const cloud::EmbeddedIdentity::IssuedSession session = co_await identity.passwordSession(email, password);
        QJsonObject answer = sessionObject(session);
        answer.insert(QStringLiteral("registered"), true);
        co_return HttpResponse::json(answer);
    }
    if (method == QLatin1String("signInWithIdp")) {
        // A provider's ID token can only be accepted once its signature is checked
        // against the provider's keys, which an offline service does not have.
        co_return wireError(QStringLiteral("invalid-credential"));
    }

    // The rest act on the account of an identity token.
    const auto uid = identity.verifyIdToken(text(body, QStringLiteral("idToken"), QStringLiteral("invalid-user-token")));
    if (!uid)
        co_return wireError(QStringLiteral("invalid-user-token"));
    if (method == QLatin1String("lookup")) {
        const auto account = identity.account(*uid);
        if (!account)
            co_return wireError(QStringLiteral("user-token-expired"));
        co_return HttpResponse::json({{QStringLiteral("users"), QJsonArray{userObject(*account)}}});
    }
    if (method == QLatin1String("update")) {
        const std::optional<QString> displayName = optionalText(body, QStringLiteral("displayName"));
        const std::optional<QString> password = optionalText(body, QStringLiteral("password"));
        const cloud::EmbeddedIdentity::Account account = co_await identity.updateAccount(*uid, displayName, password);
        co_return HttpResponse::json(userObject(account));
    }
    co_return HttpResponse::error(404, QStringLiteral("Not found."));
}

HttpResponse IdentityEndpoints::token(const HttpRequest& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
        return wireError(QStringLiteral("user-token-expired"));
    const QString refreshToken = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    try {
        const cloud::EmbeddedIdentity::IssuedSession session = identity.refreshSession(refreshToken);
        return HttpResponse::json({{QStringLiteral("id_token"), session.idToken},
                                   {QStringLiteral("access_token"), session.idToken},
                                   {QStringLiteral("refresh_token"), session.refreshToken},
                                   {QStringLiteral("expires_in"), QString::number(session.expiresIn)},
                                   {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                   {QStringLiteral("user_id"), session.account.uid}});
    } catch (const cloud::AuthError& error) {
        // A session whose account is gone is over, as an expired one is.
        return wireError(error.code() == QLatin1String("user-not-found") ? QStringLiteral("user-token-expired")
                                                                          : error.code());
    }
}

}  // namespace localservice
