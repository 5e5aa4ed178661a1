#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class EmbeddedIdentity;
}

namespace localservice {

// The identity service's REST API over the embedded identity, at the paths its emulator
// uses (/identitytoolkit.googleapis.com/v1/accounts:<method>,
// /securetoken.googleapis.com/v1/token), so other programs sign in here with the same
// client that talks to a real project. Failures answer {"error": {"code", "message"}} with
// the service's messages ("EMAIL_EXISTS" ...). The API key is not checked: the local
// service serves one project only.
class IdentityEndpoints {
public:
    explicit IdentityEndpoints(cloud::EmbeddedIdentity& identity);

    // Whether the path is one of these endpoints.
    static bool serves(const QString& path);
    QCoro::Task<HttpResponse> answer(HttpRequest request);

private:
    QCoro::Task<HttpResponse> accounts(QString method, QJsonObject body);
    HttpResponse token(const HttpRequest& request);

    cloud::EmbeddedIdentity& identity;
};

}  // namespace localservice
