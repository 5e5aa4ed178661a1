/*
 * Uploads files to an object store over HTTP and works out download addresses for them. Both
 * operations build an address from the endpoint, let signedRequest add the current user's identity
 * token, and send the request through sendRequest with one shared network manager. A missing
 * answer or a status of 300 and above becomes a CloudError of kind FileStore that quotes the
 * store's message where there is one.
 */
#include "platform/cloud/network/network_files.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/identity.h"
#include "platform/cloud/network/rest_call.h"

#include <QFile>
#include <QUrlQuery>

namespace cloud {

namespace {

[[noreturn]] void fail(const QString& why)
{
    throw CloudError(CloudError::Kind::FileStore, why);
}

// The store's own words when it gave any: {"error": {"message": ...}}.
QString reason(const network::RestReply& reply)
{
    // With no answer there is no status or body to quote, so the transport's failure text is used.
    // Otherwise a 403 with the message "denied" gives "HTTP 403: denied", and a body without a
    // message gives "HTTP 403".
    if (!reply.answered())
        return reply.failure;
    const QString message = reply.json().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    return QStringLiteral("HTTP %1%2").arg(reply.status).arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message);
}

}  // namespace

namespace network {

QUrl StorageEndpoint::objects() const
{
    QUrl url = origin.isEmpty() ? QUrl(QStringLiteral("https://firebasestorage.googleapis.com")) : origin;
    url.setPath(QStringLiteral("/v0/b/%1/o").arg(QString::fromLatin1(QUrl::toPercentEncoding(bucket))),
                QUrl::StrictMode);
    return url;
}

QUrl StorageEndpoint::object(const QString& objectPath) const
{
    // The address is joined as encoded text because the object path must stay one segment:
    // "a/b.png" becomes "a%2Fb.png" after the "/o/".
    const QString base = objects().toString(QUrl::FullyEncoded);
    return QUrl(base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)), QUrl::StrictMode);
}

}  // namespace network

NetworkFiles::NetworkFiles(network::StorageEndpoint endpoint, Identity& identity)
    : where(std::move(endpoint))
    , identity(identity)
{
}

QCoro::Task<QNetworkRequest> NetworkFiles::signedRequest(QUrl url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Without a signed-in user the request goes out with no Authorization header, and the store
    // decides whether to accept it.
    const UserPtr user = identity.currentUser();
    if (user) {
        QString token;
        try {
            token = co_await user->getIdToken(false);
        } catch (const AuthError& error) {
            fail(QStringLiteral("Cannot prove the sign-in: %1").arg(error.code()));
        }
        request.setRawHeader("Authorization", "Firebase " + token.toUtf8());
    }
    co_return request;
}

QCoro::Task<void> NetworkFiles::putFile(QString objectPath, QString localFilePath, QString contentType)
{
    QFile source(localFilePath);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(localFilePath, source.errorString()));
    // The size is checked before readAll, so an oversized file is never loaded into memory. A file
    // of exactly 16777216 bytes still passes.
    if (source.size() > maxObjectSize)
        fail(QStringLiteral("\"%1\" is larger than %2 bytes").arg(localFilePath).arg(maxObjectSize));
    const QByteArray content = source.readAll();

    QUrl url = where.objects();
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, so the path is encoded first: "a+b" travels as
    // "a%2Bb" and cannot be read as a space.
    query.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(objectPath)));
    url.setQuery(query);
    QNetworkRequest request = co_await signedRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
    const network::RestReply reply = co_await network::sendRequest(manager, request, QByteArrayLiteral("POST"), content);
    if (!reply.answered() || reply.status >= 300)
        fail(QStringLiteral("Uploading \"%1\" failed: %2").arg(objectPath, reason(reply)));
}

QCoro::Task<QUrl> NetworkFiles::downloadUrl(QString objectPath)
{
    const QUrl url = where.object(objectPath);
    const QNetworkRequest request = co_await signedRequest(url);
    const QByteArray noBody;
    const network::RestReply reply = co_await network::sendRequest(manager, request, QByteArrayLiteral("GET"), noBody);
    if (!reply.answered() || reply.status >= 300)
        fail(QStringLiteral("No download address for \"%1\": %2").arg(objectPath, reason(reply)));
    // Several tokens may be listed, comma-separated; any one opens the object.
    const QString token = reply.json().value(QStringLiteral("downloadTokens")).toString().section(QLatin1Char(','), 0, 0);
    if (token.isEmpty())
        fail(QStringLiteral("The file store gave no download token for \"%1\"").arg(objectPath));
    // The object's address is reused with a query that asks for the content instead of the JSON
    // description; the token travels in the address itself.
    QUrl download = url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("alt"), QStringLiteral("media"));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    download.setQuery(query);
    co_return download;
}

}  // namespace cloud
