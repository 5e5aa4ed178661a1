#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class CloudApp;
class EmbeddedFiles;
}  // namespace cloud

namespace localservice {

class DownloadTokens;

// GET /files/<object path as one percent-encoded segment>?token=<download token>: the
// stored object's bytes. Instead of the token, a chat attachment may be asked for with the
// identity token of a member of its chat. Without either the answer is that of a missing
// file, so an address tells nothing about what is stored.
QCoro::Task<HttpResponse> answerStoredFile(HttpRequest request, cloud::CloudApp& app, const DownloadTokens& tokens);
// The bytes of a stored object with its content type; HttpError 404 when there is none.
HttpResponse answerStoredObject(const cloud::EmbeddedFiles& files, const QString& objectPath);
// GET /student/... and /tutor/...: the service's web pages live on its web site; this
// page says so.
HttpResponse answerWebPage(const HttpRequest& request);

}  // namespace localservice
