/*
 * Answers requests for stored files and for web pages that are not served here. answerStoredFile
 * decides whether the request may have the object, by download token first and by chat membership
 * second, and then leaves the reading to answerStoredObject. That function makes no access check
 * of its own, so whoever calls it must have made one. Refusals and missing files raise the same
 * HttpError, status and text alike.
 */
#include "localservice/site_endpoints.h"

#include "localservice/download_tokens.h"
#include "localservice/request_reading.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/paths.h"

#include <QFile>

namespace localservice {

namespace {

// Whether the request carries the identity token of a member of the chat that the object
// path (chat_attachments/<chat id>/...) is an attachment of.
QCoro::Task<bool> byChatMember(HttpRequest request, cloud::CloudApp& app, QString objectPath)
{
    const QStringList segments = objectPath.split(u'/');
    // At least three segments are needed, as in "chat_attachments/c1/photo.png", where "c1" is the
    // chat id.
    if (segments.size() < 3 || segments.first() != QStringLiteral("chat_attachments"))
        co_return false;
    QString uid;
    try {
        // The chat id comes from the request, so it is validated before it is used as a document
        // id below. A bad id and a failed sign-in both count as not being a member, so neither
        // shows in the answer.
        cloud::validatePathSegment(segments.at(1));
        uid = authenticatedUid(request, *app.embeddedIdentity());
    } catch (const std::exception&) {
        co_return false;
    }
    const cloud::DocumentSnapshot chat =
        co_await app.embeddedDocuments()->collection(QStringLiteral("group_chats")).doc(segments.at(1)).get();
    co_return chat.exists && chat.data.value(QStringLiteral("memberUids")).toList().contains(cloud::Value(uid));
}

}  // namespace

QCoro::Task<HttpResponse> answerStoredFile(HttpRequest request, cloud::CloudApp& app, const DownloadTokens& tokens)
{
    static const QString prefix = QStringLiteral("/files/");
    // The prefix is cut off by length without being compared, so this must be called for paths
    // that start with it. Decoding comes after the cut and turns "a%2Fb" into "a/b".
    const QString objectPath = QUrl::fromPercentEncoding(request.encodedPath.mid(prefix.size()).toUtf8());
    const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    bool allowed = !token.isEmpty() && tokens.accepts(objectPath, token);
    // Membership costs a document read, so it is tried when the token did not suffice and there is
    // a header to check. The request may be moved away because nothing after this uses it.
    if (!allowed && !request.authorization.isEmpty())
        allowed = co_await byChatMember(std::move(request), app, objectPath);
    if (!allowed)
        throw HttpError(404, QStringLiteral("The file was not found."));
    co_return answerStoredObject(*app.embeddedFiles(), objectPath);
}

HttpResponse answerStoredObject(const cloud::EmbeddedFiles& files, const QString& objectPath)
{
    const auto stored = files.read(objectPath);
    if (!stored)
        throw HttpError(404, QStringLiteral("The file was not found."));
    QFile file(stored->localFilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw HttpError(404, QStringLiteral("The file was not found."));
    // The type was given by an uploader; it must not be able to add header lines.
    const bool plainType = !stored->contentType.isEmpty() && !stored->contentType.contains(u'\r')
                           && !stored->contentType.contains(u'\n');
    // The whole file is read into memory to form the response body.
    return {200, plainType ? stored->contentType.toUtf8() : QByteArrayLiteral("application/octet-stream"),
            file.readAll()};
}

HttpResponse answerWebPage(const HttpRequest& request)
{
    // Decoding has to come before escaping: "%3Cb%3E" becomes "<b>" and then "&lt;b&gt;". The
    // other way round, the escape would find nothing to replace and the decoding would put live
    // markup into the page.
    const QString path = QUrl::fromPercentEncoding(request.encodedPath.toUtf8()).toHtmlEscaped();
    return HttpResponse::html(QStringLiteral(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Mivora</title></head>"
        "<body style=\"font-family:sans-serif;background:#F5F7FA;color:#15171A;padding:48px\">"
        "<h1>This page lives on the Mivora web site</h1>"
        "<p>The desktop demo runs without the web site, so <code>%1</code> is not available here.</p>"
        "</body></html>").arg(path));
}

}  // namespace localservice
