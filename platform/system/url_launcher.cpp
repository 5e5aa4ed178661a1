#include "platform/system/url_launcher.h"

#include <QDesktopServices>
#include <QHostAddress>

namespace platform {

namespace {

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isOpenableExternalUrl(const QUrl& address)
{
    if (isWebAddress(address))
        return true;
    // Compared as the whole text, so no path, query or fragment can ride along.
    const QString text = address.toString(QUrl::FullyEncoded);
    return text == QLatin1String("ms-settings:privacy-webcam")
        || text == QLatin1String("ms-settings:privacy-microphone");
}

bool isOpenableDocumentUrl(const QUrl& address)
{
    if (!isWebAddress(address))
        return false;
    return address.scheme().toLower() == QLatin1String("https") || isLoopbackHost(address.host());
}

bool openExternalUrl(const QUrl& address)
{
    if (!isOpenableExternalUrl(address))
        return false;
    if (const UrlOpener& opener = installedOpener())
        return opener(address);
    return QDesktopServices::openUrl(address);
}

bool openDocumentUrl(const QUrl& address)
{
    return isOpenableDocumentUrl(address) && openExternalUrl(address);
}

void setUrlOpener(UrlOpener opener) { installedOpener() = std::move(opener); }

}  // namespace platform
