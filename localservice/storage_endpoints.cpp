/*
 * Serves the file store's HTTP interface: uploads, object metadata and object contents. answer
 * splits the path into bucket and object, then chooses by method and query. Uploads and metadata
 * need a signed-in caller whom the access rules allow, while contents are given for a download
 * token. The two are linked, because metadata, which also ends a successful upload, hands out the
 * token that media later accepts. Failures inside the steps travel as HttpError, and an unknown
 * path or method is answered directly.
 */
#include "localservice/storage_endpoints.h"

#include "localservice/download_tokens.h"
#include "localservice/request_reading.h"
#include "localservice/site_endpoints.h"
#include "platform/cloud/access_rules.h"
#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/embedded/embedded_identity.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace localservice {

namespace {

// <bucket> and the rest of the path after "/o", still encoded.
struct ObjectsPath {
    QString bucket;
    QString objectPath;  // decoded; empty for the bucket's objects
};

// Expects a path that serves() has accepted, as the prefix is cut off by length. After it,
// "bucket/o/a%2Fb.png" gives the bucket "bucket" and the object "a/b.png". The split is made on
// the encoded text, so an encoded slash cannot shift the boundary between them.
std::optional<ObjectsPath> parse(const QString& encodedPath)
{
    const QString rest = encodedPath.mid(qsizetype(qstrlen(StorageEndpoints::pathPrefix)));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Covers both no slash at all (-1) and an empty bucket name (0).
    if (slash <= 0)
        return std::nullopt;
    const QString tail = rest.mid(slash);
    if (tail == QLatin1String("/o"))
        return ObjectsPath{QUrl::fromPercentEncoding(rest.left(slash).toUtf8()), QString()};
    // A bare "/o/" is refused here, so an empty objectPath always means the bucket's objects.
    if (!tail.startsWith(QLatin1String("/o/")) || tail.size() <= 3)
        return std::nullopt;
    return ObjectsPath{QUrl::fromPercentEncoding(rest.left(slash).toUtf8()),
                       QUrl::fromPercentEncoding(tail.mid(3).toUtf8())};
}

// The store's authorization header is "Firebase <token>"; "Bearer <token>" is taken too.
QString signedInUid(HttpRequest request, const cloud::EmbeddedIdentity& identity)
{
    static const QByteArray firebaseScheme = QByteArrayLiteral("firebase ");
    const QByteArray header = request.authorization.trimmed();
    if (header.left(firebaseScheme.size()).toLower() == firebaseScheme)
        request.authorization = "Bearer " + header.mid(firebaseScheme.size());
    return authenticatedUid(request, identity);
}

// Runs a check of the access rules; a refusal answers 403.
template <typename Check>
void allowed(const Check& check)
{
    // Other exceptions pass through, so a failure that is not a refusal does not turn into a 403.
    try {
        check();
    } catch (const cloud::AccessDenied&) {
        throw HttpError(403, QStringLiteral("Permission denied."));
    }
}

}  // namespace

StorageEndpoints::StorageEndpoints(const DownloadTokens& tokens, cloud::EmbeddedFiles& files,
                                   const cloud::EmbeddedIdentity& identity, cloud::AccessRules& rules)
    : tokens(tokens)
    , files(files)
    , identity(identity)
    , rules(rules)
{
}

bool StorageEndpoints::serves(const QString& path)
{
    return path.startsWith(QLatin1String(pathPrefix));
}

// Judges an upload by its authorization header alone, so it needs neither path nor body. It tells
// whether the caller is signed in, not whether the rules allow the write; upload checks both
// itself.
bool StorageEndpoints::admitsUpload(const QByteArray& authorization) const
{
    HttpRequest head;
    head.authorization = authorization;
    try {
        signedInUid(head, identity);
        return true;
    } catch (const HttpError&) {
        return false;
    }
}

QCoro::Task<HttpResponse> StorageEndpoints::answer(HttpRequest request)
{
    const std::optional<ObjectsPath> target = parse(request.encodedPath);
    if (!target)
        co_return HttpResponse::error(404, QStringLiteral("Not found."));
    if (request.method == "POST" && target->objectPath.isEmpty())
        co_return co_await upload(std::move(request));
    if (request.method == "GET" && !target->objectPath.isEmpty()) {
        // Contents are asked for with "alt=media" and go by the download token, so this branch
        // comes before the sign-in that metadata needs.
        if (request.query.queryItemValue(QStringLiteral("alt")) == QLatin1String("media"))
            co_return media(request, target->objectPath);
        const QString uid = signedInUid(request, identity);
        allowed([&] { rules.checkFileRead(uid, target->objectPath); });
        co_return metadata(target->objectPath);
    }
    // Reached by a GET of the bucket's objects and a POST to a single object, as well as by other
    // methods.
    co_return HttpResponse::error(405, QStringLiteral("Method not allowed."));
}

QCoro::Task<HttpResponse> StorageEndpoints::upload(HttpRequest request)
{
    const QString uid = signedInUid(request, identity);
    const QString objectPath = request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    if (objectPath.isEmpty())
        throw HttpError(400, QStringLiteral("The object name is missing."));
    // The rules are asked before anything is written to disk, so a refused upload leaves no staged
    // file.
    allowed([&] { rules.checkFileWrite(uid, objectPath); });
    // Lives in the coroutine's frame, so the file is still there while putFile is awaited and is
    // removed when this function ends, by return or exception.
    QTemporaryFile staged;
    // The flush matters because putFile is given the file by name: bytes still in this object's
    // buffer would be missing from what it reads. A short write, such as on a full disk, is caught
    // by comparing sizes.
    if (!staged.open() || staged.write(request.body) != request.body.size() || !staged.flush())
        throw HttpError(500, QStringLiteral("The upload cannot be stored."));
    QString contentType = QString::fromUtf8(request.contentType);
    try {
        co_await files.putFile(objectPath, staged.fileName(), contentType);
    } catch (const cloud::CloudError& error) {
        throw HttpError(400, error.message());
    }
    co_return metadata(objectPath);
}

// Makes no access check, yet its answer includes a working download token, so call it after the
// rules have allowed the caller, as answer and upload do.
HttpResponse StorageEndpoints::metadata(const QString& objectPath) const
{
    const auto stored = files.read(objectPath);
    if (!stored)
        throw HttpError(404, QStringLiteral("The file was not found."));
    return HttpResponse::json({{QStringLiteral("name"), objectPath},
                               {QStringLiteral("contentType"), stored->contentType},
                               {QStringLiteral("size"), QString::number(QFileInfo(stored->localFilePath).size())},
                               {QStringLiteral("downloadTokens"), tokens.tokenFor(objectPath)}});
}

HttpResponse StorageEndpoints::media(const HttpRequest& request, const QString& objectPath) const
{
    // The token is checked against this object's path before the store is read, so a caller
    // without an accepted token gets 403 whether or not the object exists.
    if (!tokens.accepts(objectPath, request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)))
        throw HttpError(403, QStringLiteral("The download token is not valid."));
    return answerStoredObject(files, objectPath);
}

}  // namespace localservice
