#include "app/auth/google_desktop_sign_in.h"

#include "app/api/api_exception.h"
#include "app/auth/loopback_redirect_listener.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace {

const QString signInFailed = QStringLiteral("Google sign-in failed. Please try again.");
const QString notConfigured =
    QStringLiteral("Google sign-in isn't configured on desktop yet. Use email and password to sign in.");
const QString browserDidNotOpen = QStringLiteral("Could not open the browser for Google sign-in. Please try again.");

constexpr std::chrono::seconds tokenConnectLimit{15};
// The redirect's error text is echoed to the user; a hostile page could make it arbitrarily long.
constexpr int echoedErrorLimit = 200;

const QByteArray urlSafeAlphabet = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

const QByteArray replyPage = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Mivora</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#F5F7FA;color:#15171A;font-family:system-ui,-apple-system,'Segoe UI',sans-serif\">"
    "<div style=\"text-align:center\"><h1 style=\"margin:0 0 8px\">You're signed in</h1>"
    "<p style=\"margin:0;color:#767B85\">You can close this tab and return to Mivora.</p></div>"
    "</body></html>");

QString setting(const char* name)
{
    return platform::Settings::instance().string(QLatin1String(name));
}

QByteArray formBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArrayList pairs;
    for (const auto& [key, value] : fields)
        pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    return pairs.join('&');
}

// Cut to a length without leaving half of a surrogate pair at the end.
QString cutTo(const QString& text, int length)
{
    QString cut = text.left(length);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

QCoro::Task<void> _respondAndClose(LoopbackRedirectListener& listener)
{
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(replyPage.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
        + replyPage;
    co_await listener.respondAndClose(answer);
}

QCoro::Task<GoogleDesktopCredentials> _exchangeCode(QString code, QString redirect, QString verifier)
{
    // A client of its own: the shared one speaks JSON to the service, this one a form to Google.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(setting("googleTokenEndpoint"))};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), setting("googleDesktopClientId")},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
    };
    // Google issues desktop clients a secret and expects it with the exchange.
    if (const QString secret = setting("googleDesktopClientSecret"); !secret.isEmpty())
        fields << qMakePair(QStringLiteral("client_secret"), secret);

    // Forced close whatever the outcome: the reply dies with this frame.
    std::unique_ptr<QNetworkReply> reply(network.post(request, formBody(fields)));
    QTimer connectDeadline;
    connectDeadline.setSingleShot(true);
    QObject::connect(&connectDeadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &connectDeadline, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connectDeadline, &QTimer::stop);
    connectDeadline.start(tokenConnectLimit);
    co_await qCoro(reply.get()).waitForFinished();

    // No answer at all, or a server failure: both are failures of the client, not answers.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() >= 500)
        throw ApiException(signInFailed);
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonValue idToken = body.value(QStringLiteral("id_token"));
    if (status.toInt() >= 200 && status.toInt() <= 299 && idToken.isString() && !idToken.toString().isEmpty())
        co_return GoogleDesktopCredentials{idToken.toString()};
    const QJsonValue description = body.value(QStringLiteral("error_description"));
    throw ApiException(description.isString() ? description.toString() : signInFailed, status.toInt());
}

QUrl authorizationAddress(const QString& redirect, const QString& challenge, const QString& state)
{
    QByteArray text = QUrl(setting("googleAuthorizationEndpoint")).toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    text += '?'
        + formBody({
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("client_id"), setting("googleDesktopClientId")},
            {QStringLiteral("redirect_uri"), redirect},
            {QStringLiteral("scope"), QStringLiteral("openid email profile")},
            {QStringLiteral("code_challenge"), challenge},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("state"), state},
            {QStringLiteral("prompt"), QStringLiteral("select_account")},
        });
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QCoro::Task<std::optional<GoogleDesktopCredentials>> runFlow(std::chrono::milliseconds redirectWait)
{
    // Every way out of this frame closes the listener, forcibly, before the result or the
    // failure moves on.
    LoopbackRedirectListener listener;
    listener.listen();
    const QString redirect = QStringLiteral("http://127.0.0.1:%1").arg(listener.port());
    const QString verifier = _randomUrlSafe(64);
    const QString state = _randomUrlSafe(24);

    if (!platform::openExternalUrl(authorizationAddress(redirect, _s256Challenge(verifier), state)))
        throw ApiException(browserDidNotOpen);

    std::optional<QByteArray> target = listener.firstRequestTarget();
    if (!target)
        target = co_await qCoro(&listener, &LoopbackRedirectListener::requestArrived, redirectWait);
    if (!target)
        co_return std::nullopt;

    // The browser gets the same page whatever the redirect carries.
    co_await _respondAndClose(listener);

    const QUrlQuery query(QUrl::fromEncoded("http://127.0.0.1" + *target).query(QUrl::FullyEncoded));
    const auto parameter = [&query](const char* key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString error = parameter("error");
        if (error == QLatin1String("access_denied") || error == QLatin1String("interaction_required"))
            co_return std::nullopt;
        throw ApiException(QStringLiteral("Google sign-in failed (%1). Please try again.")
                               .arg(cutTo(error, echoedErrorLimit)));
    }
    if (parameter("state") != state)
        throw ApiException(signInFailed);
    const QString code = parameter("code");
    if (code.isEmpty())
        co_return std::nullopt;
    co_return co_await _exchangeCode(code, redirect, verifier);
}

}  // namespace

QCoro::Task<std::optional<GoogleDesktopCredentials>> signInWithGoogleDesktop(std::chrono::milliseconds redirectWait)
{
    if (!platform::Settings::instance().boolean(QStringLiteral("googleDesktopSignInEnabled")))
        throw ApiException(notConfigured);
    try {
        co_return co_await runFlow(redirectWait);
    } catch (const ApiException&) {
        throw;
    } catch (const SocketFailure&) {
        throw ApiException(QStringLiteral("No internet connection."));
    } catch (...) {
        throw ApiException(signInFailed);
    }
}

QString _randomUrlSafe(int n)
{
    // Rejection keeps every character equally likely: 198 is the largest multiple of 66
    // below 256.
    constexpr quint32 acceptedBelow = 198;
    QString text;
    text.reserve(n);
    QRandomGenerator* secure = QRandomGenerator::system();
    while (text.size() < n) {
        const quint32 draw = secure->generate() & 0xFF;
        if (draw < acceptedBelow)
            text += QLatin1Char(urlSafeAlphabet.at(draw % urlSafeAlphabet.size()));
    }
    return text;
}

QString _s256Challenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
