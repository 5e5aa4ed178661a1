#include "localservice/site_endpoints.h"

#include "platform/cloud/embedded/embedded_files.h"

#include <QFile>

namespace localservice {

HttpResponse answerStoredFile(const HttpRequest& request, const cloud::EmbeddedFiles& files)
{
    static const QString prefix = QStringLiteral("/files/");
    return answerStoredObject(files, QUrl::fromPercentEncoding(request.encodedPath.mid(prefix.size()).toUtf8()));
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
    return {200, plainType ? stored->contentType.toUtf8() : QByteArrayLiteral("application/octet-stream"),
            file.readAll()};
}

HttpResponse answerWebPage(const HttpRequest& request)
{
    const QString path = QUrl::fromPercentEncoding(request.encodedPath.toUtf8()).toHtmlEscaped();
    return HttpResponse::html(QStringLiteral(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Mivora</title></head>"
        "<body style=\"font-family:sans-serif;background:#F5F7FA;color:#15171A;padding:48px\">"
        "<h1>This page lives on the Mivora web site</h1>"
        "<p>The desktop demo runs without the web site, so <code>%1</code> is not available here.</p>"
        "</body></html>").arg(path));
}

}  // namespace localservice
