#include "localservice/auth_endpoints.h"

#include "localservice/outbox.h"
#include "localservice/request_reading.h"
#include "platform/cloud/embedded/embedded_identity.h"

namespace localservice {

namespace {

const QJsonObject ok{{QStringLiteral("ok"), true}};
const QString mailSubject = QStringLiteral("Your Mivora code");
// The answer of every limit that holds for a while, whatever code is asked for or tried.
const QString tooManyAttempts = QStringLiteral("Too many attempts. Please wait a moment and try again.");

QString normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

}  // namespace

AuthEndpoints::AuthEndpoints(cloud::EmbeddedIdentity& identity, Outbox& outbox)
    : identity(identity)
    , outbox(outbox)
{
}

HttpResponse AuthEndpoints::sendCode(const HttpRequest& request)
{
    const QString uid = authenticatedUid(request, identity);
    const auto account = identity.account(uid);
    if (!account || account->email.isEmpty())
        throw HttpError(400, QStringLiteral("This account has no e-mail address."));
    const QString key = QStringLiteral("verify:") + uid;
    requireSendAllowed(key, request, 0);
    outbox.send(account->email, mailSubject, mailBody(codes.issue(key), QStringLiteral("confirm your e-mail address")));
    return HttpResponse::json(ok);
}

HttpResponse AuthEndpoints::verifyCode(const HttpRequest& request)
{
    const QString uid = authenticatedUid(request, identity);
    const QString code = requiredText(jsonBody(request), QStringLiteral("code"));
    checkCode(QStringLiteral("verify:") + uid, code, request);
    identity.setEmailVerified(uid);
    return HttpResponse::json(ok);
}

HttpResponse AuthEndpoints::loginEvent(const HttpRequest& request)
{
    const QString uid = authenticatedUid(request, identity);
    const QJsonObject body = jsonBody(request);
    const QString method = requiredText(body, QStringLiteral("method"));
    for (const QString key : {QStringLiteral("source"), QStringLiteral("browser"), QStringLiteral("browserVersion"),
                              QStringLiteral("os"), QStringLiteral("device")})
        requiredText(body, key, true);
    qInfo("[local service] sign-in of %s by %s on %s", qPrintable(uid), qPrintable(method),
          qPrintable(body.value(QStringLiteral("os")).toString().left(100)));
    return HttpResponse::json(ok);
}

HttpResponse AuthEndpoints::sendResetCode(const HttpRequest& request)
{
    const QString email = normalizedEmail(requiredText(jsonBody(request), QStringLiteral("email")));
    const QString key = QStringLiteral("reset:") + email;
    requireSendAllowed(key, request, CodeLimits::resetSendGapMs);
    // An unknown address gets a code too, mailed nowhere, so that guessing at it answers
    // exactly as for a registered one.
    const QString code = codes.issue(key);
    if (identity.accountByEmail(email))
        outbox.sendAfterAnswering(email, mailSubject, mailBody(code, QStringLiteral("reset your password")));
    return HttpResponse::json(ok);
}

HttpResponse AuthEndpoints::verifyResetCode(const HttpRequest& request)
{
    const QJsonObject body = jsonBody(request);
    const QString email = normalizedEmail(requiredText(body, QStringLiteral("email")));
    const QString code = requiredText(body, QStringLiteral("code"));
    checkCode(QStringLiteral("reset:") + email, code, request);
    // The code reached the address, which proves it belongs to the account holder.
    if (const auto account = identity.accountByEmail(email))
        identity.setEmailVerified(account->uid);
    return HttpResponse::json({{QStringLiteral("resetToken"), resetTokens.issue(email)}});
}

QCoro::Task<HttpResponse> AuthEndpoints::setResetPassword(HttpRequest request)
{
    const QJsonObject body = jsonBody(request);
    const QString email = normalizedEmail(requiredText(body, QStringLiteral("email")));
    const QString token = requiredText(body, QStringLiteral("resetToken"));
    const QString password = requiredText(body, QStringLiteral("password"), true);
    if (password.toUcs4().size() < cloud::EmbeddedIdentity::minimumPasswordLength)
        throw HttpError(400, QStringLiteral("The password must be at least %1 characters long.")
                                 .arg(cloud::EmbeddedIdentity::minimumPasswordLength));
    const auto account = identity.accountByEmail(email);
    if (!resetTokens.consume(email, token) || !account)
        throw HttpError(400, QStringLiteral("This reset has expired. Please request a new code."));
    co_await identity.setPassword(account->uid, password);
    co_return HttpResponse::json(ok);
}

QString AuthEndpoints::mailBody(const QString& code, const QString& purpose)
{
    return QStringLiteral("Your code to %1 is %2. It expires in %3 minutes.")
        .arg(purpose, code)
        .arg(OneTimeCodes::lifetimeSeconds / 60);
}

void AuthEndpoints::requireSendAllowed(const QString& key, const HttpRequest& request, qint64 gapMs)
{
    if (!limits.takeSend(key, request.client, gapMs))
        throw HttpError(429, tooManyAttempts);
}

void AuthEndpoints::checkCode(const QString& key, const QString& code, const HttpRequest& request)
{
    if (!limits.mayTry(key, request.client))
        throw HttpError(429, tooManyAttempts);
    const OneTimeCodes::Check check = codes.check(key, code);
    if (check == OneTimeCodes::Check::Wrong)
        limits.recordFailure(key, request.client);
    switch (check) {
    case OneTimeCodes::Check::Accepted:
        return;
    case OneTimeCodes::Check::Wrong:
        throw HttpError(400, QStringLiteral("The code is incorrect."));
    case OneTimeCodes::Check::Expired:
        throw HttpError(400, QStringLiteral("The code has expired. Please request a new one."));
    case OneTimeCodes::Check::TooManyAttempts:
        throw HttpError(429, QStringLiteral("Too many attempts. Please request a new code."));
    }
}

}  // namespace localservice
