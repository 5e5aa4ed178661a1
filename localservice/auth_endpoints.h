#pragma once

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
    // account has that address, so the endpoint does not reveal who is registered.
    HttpResponse sendResetCode(const HttpRequest& request);
    // POST /api/auth/reset-code/verify {"email", "code"} -> {"resetToken"}.
    HttpResponse verifyResetCode(const HttpRequest& request);
    // POST /api/auth/reset-code/set {"email", "resetToken", "password"}.
    QCoro::Task<HttpResponse> setResetPassword(HttpRequest request);

private:
    void mailCode(const QString& email, const QString& code, const QString& purpose);
    // Answers a failed check with its error; returns on Accepted.
    static void requireAccepted(OneTimeCodes::Check check);

    cloud::EmbeddedIdentity& identity;
    Outbox& outbox;
    OneTimeCodes codes;
    ResetTokens resetTokens;
};

}  // namespace localservice
