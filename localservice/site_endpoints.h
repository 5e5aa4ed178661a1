#pragma once

#include "localservice/http_messages.h"

namespace cloud {
class EmbeddedFiles;
}

namespace localservice {

// GET /files/<object path as one percent-encoded segment>: the stored object's bytes.
HttpResponse answerStoredFile(const HttpRequest& request, const cloud::EmbeddedFiles& files);
// The bytes of a stored object with its content type; HttpError 404 when there is none.
HttpResponse answerStoredObject(const cloud::EmbeddedFiles& files, const QString& objectPath);
// GET /student/... and /tutor/...: the service's web pages live on its web site; this
// page says so.
HttpResponse answerWebPage(const HttpRequest& request);

}  // namespace localservice
