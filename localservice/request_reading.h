#pragma once

#include "localservice/http_messages.h"

#include <QJsonObject>

namespace cloud {
class EmbeddedIdentity;
}

namespace localservice {

// The uid of the request's "Authorization: Bearer <identity token>"; throws
// HttpError 401 when it is missing, malformed, expired or of no enabled account.
QString authenticatedUid(const HttpRequest& request, const cloud::EmbeddedIdentity& identity);
// The body as a JSON object; throws HttpError 400 otherwise.
QJsonObject jsonBody(const HttpRequest& request);
// The text under key; throws HttpError 400 when it is missing, not a text, or (unless
// allowEmpty) empty after trimming.
QString requiredText(const QJsonObject& body, const QString& key, bool allowEmpty = false);

}  // namespace localservice
