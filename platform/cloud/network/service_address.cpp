#include "platform/cloud/network/service_address.h"

#include "platform/cloud/embedded/embedded_identity_storage.h"
#include "platform/cloud/network/rest_call.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace cloud {

namespace {

// A live service answers at once; a folder's stale file must not hold up the start.
constexpr int probeTimeoutMs = 5000;

}  // namespace

QJsonObject ServiceAddress::toJson() const
{
    return {{QStringLiteral("http"), http.toString()},
            {QStringLiteral("grpc"), grpc},
            {QStringLiteral("projectId"), projectId},
            {QStringLiteral("pid"), double(pid)},
            {QStringLiteral("instance"), instance}};
}

std::optional<ServiceAddress> ServiceAddress::fromJson(const QJsonObject& json)
{
    ServiceAddress address;
    address.http = QUrl(json.value(QStringLiteral("http")).toString(), QUrl::StrictMode);
    address.grpc = json.value(QStringLiteral("grpc")).toString();
    address.projectId = json.value(QStringLiteral("projectId")).toString();
    address.pid = qint64(json.value(QStringLiteral("pid")).toDouble());
    address.instance = json.value(QStringLiteral("instance")).toString();
    const bool web = address.http.scheme() == QLatin1String("http") || address.http.scheme() == QLatin1String("https");
    if (!address.http.isValid() || !web || address.http.host().isEmpty() || address.instance.isEmpty())
        return std::nullopt;
    return address;
}

QString ServiceAddress::filePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("service.json"));
}

std::optional<ServiceAddress> ServiceAddress::read(const QString& dataFolder)
{
    try {
        const std::optional<QByteArray> content = embedded::readPrivateFile(filePath(dataFolder));
        if (content)
            return fromJson(QJsonDocument::fromJson(*content).object());
    } catch (const std::runtime_error& error) {
        qInfo("The service address in %s cannot be read: %s", qPrintable(dataFolder), error.what());
    }
    return std::nullopt;
}

void ServiceAddress::write(const QString& dataFolder) const
{
    embedded::writePrivateFile(filePath(dataFolder), QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

void ServiceAddress::removeFrom(const QString& dataFolder) const
{
    const std::optional<ServiceAddress> written = read(dataFolder);
    if (!written || written->instance != instance)
        return;
    try {
        embedded::removePrivateFile(filePath(dataFolder));
    } catch (const std::runtime_error& error) {
        qWarning("The service address in %s was left behind: %s", qPrintable(dataFolder), error.what());
    }
}

QCoro::Task<std::optional<ServiceAddress>> askService(QUrl origin)
{
    QUrl url = origin;
    url.setPath(QString::fromLatin1(serviceInfoPath));
    url.setQuery(QString());
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    const QByteArray noBody;
    const network::RestReply reply =
        co_await network::sendRequest(network, request, QByteArrayLiteral("GET"), noBody, 64 * 1024, probeTimeoutMs);
    if (reply.status != 200)
        co_return std::nullopt;
    co_return ServiceAddress::fromJson(reply.json());
}

QCoro::Task<std::optional<ServiceAddress>> liveServiceOf(QString dataFolder)
{
    const std::optional<ServiceAddress> written = ServiceAddress::read(dataFolder);
    if (!written)
        co_return std::nullopt;
    const std::optional<ServiceAddress> answered = co_await askService(written->http);
    if (!answered || answered->instance != written->instance)
        co_return std::nullopt;
    co_return written;
}

}  // namespace cloud
