#pragma once

#include "localservice/code_limits.h"
#include "localservice/http_messages.h"
#include "localservice/one_time_codes.h"
#include "localservice/reset_tokens.h"

#include <QCoro/QCoroTask>

namespace cloud {
class EmbeddedIdentity;
}

namespace localservice {

class Outbox;

// The account endpoints under /api/auth/: e-mail verification codes, login events and
// the password reset by code.
class AuthEndpoints {
public:
    AuthEndpoints(cloud::EmbeddedIdentity& identity, Outbox& outbox);

    // POST /api/auth/send-code (signed in, no body).
    HttpResponse sendCode(const HttpRequest& request);
    // POST /api/auth/verify-code {"code"} (signed in): marks the e-mail verified.
    HttpResponse verifyCode(const HttpRequest& request);
    // POST /api/auth/login-event {"method", "source", "browser", "browserVersion", "os", "device"} (signed in).
    HttpResponse loginEvent(const HttpRequest& request);
    // POST /api/auth/reset-code/send {"email"}: answers the same whether or not an
    // account has that address, so the endpoint does not reveal who is registered; nor
    // does the verification that follows.
    HttpResponse sendResetCode(const HttpRequest& request);
    // POST /api/auth/reset-code/verify {"email", "code"} -> {"resetToken"}.
    HttpResponse verifyResetCode(const HttpRequest& request);
    // POST /api/auth/reset-code/set {"email", "resetToken", "password"}.
    QCoro::Task<HttpResponse> setResetPassword(HttpRequest request);

private:
    static QString mailBody(const QString& code, const QString& purpose);
    // Counts a send of the key's code; answers 429 past the send limits.
    void requireSendAllowed(const QString& key, const HttpRequest& request, qint64 gapMs);
    // Returns when the code is the key's live one; otherwise answers the failure, or 429
    // while the key's or the client's wrong guesses are over budget.
    void checkCode(const QString& key, const QString& code, const HttpRequest& request);

    cloud::EmbeddedIdentity& identity;
    Outbox& outbox;
    OneTimeCodes codes;
    CodeLimits limits;
    ResetTokens resetTokens;
};

}  // namespace localservice
