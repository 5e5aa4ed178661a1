#include "platform/system/network_image.h"

#include "platform/system/reply_end.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace platform {

namespace {

QNetworkAccessManager* sharedManager()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

bool isFetchable(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

std::optional<QImage> decode(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(networkImageAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

QCoro::Task<std::optional<QImage>> loadNetworkImage(QUrl address, QNetworkAccessManager* manager)
{
    if (!isFetchable(address))
        co_return std::nullopt;
    QNetworkAccessManager* access = manager ? manager : sharedManager();
    QNetworkRequest request(address);
    // Redirects may only stay on http(s) and never go from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        access->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* pending = reply.get();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending,
                     [pending, tooLarge](qint64 received, qint64 total) {
                         if (received > networkImageMaxBytes || total > networkImageMaxBytes) {
                             *tooLarge = true;
                             pending->abort();
                         }
                     });
    if (!co_await replyFinished(pending)) {
        // Its manager went first (the shared one goes with the application) and took the
        // reply with it.
        reply.release();
        co_return std::nullopt;
    }
    const int status = pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge || pending->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray bytes = pending->read(networkImageMaxBytes + 1);
    if (bytes.size() > networkImageMaxBytes)
        co_return std::nullopt;
    co_return decode(bytes);
}

}  // namespace platform
