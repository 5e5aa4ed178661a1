#include "platform/cloud/files.h"

#include "platform/system/url_launcher.h"

namespace cloud {

namespace {

const QString filesPrefix = QStringLiteral("/files/");

}  // namespace

std::optional<QString> servedObjectPath(const QUrl& address, const QUrl& origin)
{
    if (!address.isValid() || address.scheme() != origin.scheme())
        return std::nullopt;
    if (!platform::isLoopbackHost(address.host()) && address.host() != origin.host())
        return std::nullopt;
    const QString path = address.path(QUrl::FullyEncoded);
    if (path.startsWith(filesPrefix) && path.size() > filesPrefix.size())
        return QUrl::fromPercentEncoding(path.mid(filesPrefix.size()).toUtf8());
    // The storage API's own form, /v0/b/<bucket>/o/<object>, which a program joined to the
    // service keeps for what it uploads.
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() == 6 && segments[1] == QLatin1String("v0") && segments[2] == QLatin1String("b")
        && !segments[3].isEmpty() && segments[4] == QLatin1String("o") && !segments[5].isEmpty())
        return QUrl::fromPercentEncoding(segments[5].toUtf8());
    return std::nullopt;
}

QCoro::Task<QUrl> Files::openableUrl(QUrl stored)
{
    const QUrl origin = filesOrigin();
    const std::optional<QString> objectPath = origin.isValid() ? servedObjectPath(stored, origin) : std::nullopt;
    if (!objectPath)
        co_return stored;
    co_return co_await downloadUrl(*objectPath);
}

}  // namespace cloud
