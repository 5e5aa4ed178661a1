/*
 * Keeps the address of a running service in a file in its data folder and finds out whether that
 * service still runs. The service side writes the file with a secret, builds its replies to
 * queries with answer, and removes the file if it is still its own. The client side reads the file
 * and sends a challenge to the address in it; the service counts as live when its instance matches
 * and its proof fits the secret.
 */
#include "platform/cloud/network/service_address.h"

#include "platform/cloud/embedded/embedded_identity_storage.h"
#include "platform/cloud/network/rest_call.h"
#include "platform/cloud/network/service_proof.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <cmath>
#include <limits>

namespace cloud {

namespace {

// A live service answers at once; a folder's stale file must not hold up the start.
constexpr int probeTimeoutMs = 5000;

const QString secretKey = QStringLiteral("secret");
const QString proofKey = QStringLiteral("proof");

// A process id as the file or a service gave it: 0 for anything that is not one.
qint64 processId(const QJsonValue& value)
{
    // A missing or non-numeric value reads as 0. 4242 is kept, while -1 and 3000000000 fall
    // outside 1 to 2147483647 and give 0; the range is tested before the cast, which is undefined
    // for values that do not fit.
    const double id = value.toDouble();
    return std::isfinite(id) && id >= 1 && id <= double(std::numeric_limits<qint32>::max()) ? qint64(id) : 0;
}

// Who answers at `origin`, with its answer to `challenge` when one is given.
QCoro::Task<std::optional<std::pair<ServiceAddress, QString>>> ask(QUrl origin, QString challenge)
{
    QUrl url = origin;
    url.setPath(QString::fromLatin1(serviceInfoPath));
    QUrlQuery query;
    if (!challenge.isEmpty())
        query.addQueryItem(QStringLiteral("challenge"), challenge);
    url.setQuery(query);
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    const QByteArray noBody;
    const network::RestReply reply =
        co_await network::sendRequest(network, request, QByteArrayLiteral("GET"), noBody, 64 * 1024, probeTimeoutMs);
    // No connection, a time-out, an oversized answer and an error page look alike to the caller:
    // no service was found.
    if (reply.status != 200)
        co_return std::nullopt;
    const QJsonObject json = reply.json();
    const std::optional<ServiceAddress> address = ServiceAddress::fromJson(json);
    if (!address)
        co_return std::nullopt;
    co_return std::pair(*address, json.value(proofKey).toString());
}

}  // namespace

QJsonObject ServiceAddress::toJson() const
{
    // The secret is left out because answer builds its reply from this object; write adds it for
    // the file.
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
    address.pid = processId(json.value(QStringLiteral("pid")));
    address.instance = json.value(QStringLiteral("instance")).toString();
    // Text such as "localhost:8080" parses with the scheme "localhost" and is refused. The
    // instance is required because removeFrom and liveServiceOf compare it; an absent grpc,
    // projectId or pid is accepted.
    const bool web = address.http.scheme() == QLatin1String("http") || address.http.scheme() == QLatin1String("https");
    if (!address.http.isValid() || !web || address.http.host().isEmpty() || address.instance.isEmpty())
        return std::nullopt;
    return address;
}

QString ServiceAddress::filePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("service.json"));
}

QJsonObject ServiceAddress::answer(const QString& challenge) const
{
    QJsonObject json = toJson();
    const QString proof = service_proof::answer(secret, challenge);
    if (!proof.isEmpty())
        json.insert(proofKey, proof);
    return json;
}

std::optional<ServiceAddress> ServiceAddress::read(const QString& dataFolder)
{
    try {
        const std::optional<QByteArray> content = embedded::readPrivateFile(filePath(dataFolder));
        if (!content)
            return std::nullopt;
        const QJsonObject json = QJsonDocument::fromJson(*content).object();
        std::optional<ServiceAddress> address = fromJson(json);
        // fromJson does not read the secret, so a network answer cannot supply one. If the file
        // has none, it stays empty and liveServiceOf rejects the address.
        if (address)
            address->secret = json.value(secretKey).toString();
        return address;
    } catch (const std::runtime_error& error) {
        qInfo("The service address in %s cannot be read: %s", qPrintable(dataFolder), error.what());
    }
    return std::nullopt;
}

void ServiceAddress::write(const QString& dataFolder) const
{
    QJsonObject json = toJson();
    json.insert(secretKey, secret);
    embedded::writePrivateFile(filePath(dataFolder), QJsonDocument(json).toJson(QJsonDocument::Compact));
}

void ServiceAddress::removeFrom(const QString& dataFolder) const
{
    // Another service may have taken over the folder and written its own file since; the instance
    // tells them apart, and a foreign file is left in place.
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
    // No challenge is sent, so the result says who claims the address without proving it.
    const auto answered = co_await ask(std::move(origin), QString());
    if (!answered)
        co_return std::nullopt;
    co_return answered->first;
}

QCoro::Task<std::optional<ServiceAddress>> liveServiceOf(QString dataFolder)
{
    const std::optional<ServiceAddress> written = ServiceAddress::read(dataFolder);
    if (!written || written->secret.isEmpty())
        co_return std::nullopt;
    // Anyone may answer at the address once its service is gone; only the service that
    // wrote the file holds its secret.
    const QString challenge = service_proof::newChallenge();
    const auto answered = co_await ask(written->http, challenge);
    if (!answered || answered->first.instance != written->instance
        || !service_proof::holds(written->secret, challenge, answered->second))
        co_return std::nullopt;
    // The address from the file is returned rather than the one in the answer, so grpc and the
    // secret come from the service that wrote the file.
    co_return written;
}

QCoro::Task<QString> provenDocumentsAddress(QString dataFolder, QUrl http)
{
    const std::optional<ServiceAddress> service = co_await liveServiceOf(std::move(dataFolder));
    co_return service && service->http == http ? service->grpc : QString();
}

}  // namespace cloud
