#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class AccessRules;
class EmbeddedFiles;
class EmbeddedIdentity;
}  // namespace cloud

namespace localservice {

class DownloadTokens;

// The file store's REST API over the embedded files, at its own paths:
//   POST /v0/b/<bucket>/o?name=<object path>   upload (signed in), the body is the object
//   GET  /v0/b/<bucket>/o/<object path>        its metadata with a download token (signed in)
//   GET  /v0/b/<bucket>/o/<object path>?alt=media&token=<download token>   its bytes
// The local service serves one bucket, whatever its name; download tokens are the
// service's DownloadTokens. Uploads and the metadata that carries a download token are
// for those the access rules let write or read the object (403 otherwise); the bytes are
// for whoever holds the token, as with the cloud's own store.
class StorageEndpoints {
public:
    // Uploads up to this size are taken (the application refuses files of 10 MiB first).
    static constexpr qsizetype maxUploadSize = 16 * 1024 * 1024;
    static constexpr auto pathPrefix = "/v0/b/";

    StorageEndpoints(const DownloadTokens& tokens, cloud::EmbeddedFiles& files, const cloud::EmbeddedIdentity& identity,
                     cloud::AccessRules& rules);

    static bool serves(const QString& path);
    // Whether an Authorization field is a signed-in account's, as an upload needs: checked
    // from a request's head, before its body is read.
    bool admitsUpload(const QByteArray& authorization) const;
    QCoro::Task<HttpResponse> answer(HttpRequest request);

private:
    QCoro::Task<HttpResponse> upload(HttpRequest request);
    HttpResponse metadata(const QString& objectPath) const;
    HttpResponse media(const HttpRequest& request, const QString& objectPath) const;

    const DownloadTokens& tokens;
    cloud::EmbeddedFiles& files;
    const cloud::EmbeddedIdentity& identity;
    cloud::AccessRules& rules;
};

}  // namespace localservice
