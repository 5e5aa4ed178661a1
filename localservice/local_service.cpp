#include "localservice/local_service.h"

#include "localservice/chat_notify_endpoint.h"
#include "localservice/room_token_endpoint.h"
#include "localservice/rules_table.h"
#include "localservice/site_endpoints.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/documents_wire.h"
#include "platform/cloud/embedded/embedded_identity_tokens.h"
#include "platform/cloud/network/service_proof.h"

#include <QCoreApplication>

#include <QHostAddress>
#include <stdexcept>

namespace localservice {

LocalService::LocalService(cloud::CloudApp& app, QObject* parent, HttpServer::Limits limits)
    : QObject(parent)
    , app(app)
    , rules(std::make_shared<RulesTable>(*app.embeddedDocuments(), *app.embeddedIdentity()))
    , mail(app.options().dataFolder)
    , tokens(RoomTokens::open(app.options().dataFolder))
    , downloadTokens(app.options().dataFolder)
    , auth(*app.embeddedIdentity(), mail)
    , identityApi(*app.embeddedIdentity())
    , storageApi(downloadTokens, *app.embeddedFiles(), *app.embeddedIdentity(), *rules)
    , server(new HttpServer([this](HttpRequest request) { return route(std::move(request)); }, limits, this))
{
    app.applyAccessRules(rules);
    server->allowLargerBodies(
        QString::fromLatin1(StorageEndpoints::pathPrefix), StorageEndpoints::maxUploadSize,
        [this](const QByteArray& authorization) { return storageApi.admitsUpload(authorization); });
}

LocalService::~LocalService()
{
    if (announced)
        announced->removeFrom(app.options().dataFolder);
}

QUrl LocalService::listen(const QHostAddress& address, quint16 port)
{
    const quint16 bound = server->listen(address, port);
    if (bound == 0)
        throw std::runtime_error(
            QStringLiteral("the local service cannot listen on %1 port %2").arg(address.toString()).arg(port).toStdString());
    base = QUrl(QStringLiteral("http://placeholder"));
    base.setHost(address.toString());
    base.setPort(bound);
    base.setPath(QString());
    app.embeddedFiles()->setDownloadBase(
        base, [signer = downloadTokens](const QString& objectPath) { return signer.tokenFor(objectPath); });
    return base;
}

void LocalService::setDocumentsServer(std::unique_ptr<cloud::DocumentsServer> documents)
{
    documentsServer = std::move(documents);
}

void LocalService::announce()
{
    cloud::ServiceAddress address;
    address.http = base;
    address.grpc = documentsServer ? documentsServer->address() : QString();
    address.projectId = app.options().projectId;
    address.pid = QCoreApplication::applicationPid();
    address.instance = cloud::embedded::randomToken(16);
    address.secret = cloud::service_proof::newSecret();
    address.write(app.options().dataFolder);
    announced = address;
}

QUrl LocalService::roomHubUrl() const
{
    QUrl hub = base;
    hub.setScheme(QStringLiteral("ws"));
    hub.setPath(QString::fromLatin1(roomHubPath));
    return hub;
}

void LocalService::setRoomHub(HttpServer::WebSocketHandler onConnection)
{
    server->setWebSocketHandler(QString::fromLatin1(roomHubPath), std::move(onConnection));
}

QCoro::Task<HttpResponse> LocalService::route(HttpRequest request)
{
    const QString path = request.encodedPath;
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";

    if (post && path == QStringLiteral("/api/auth/send-code"))
        co_return auth.sendCode(request);
    if (post && path == QStringLiteral("/api/auth/verify-code"))
        co_return auth.verifyCode(request);
    if (post && path == QStringLiteral("/api/auth/login-event"))
        co_return auth.loginEvent(request);
    if (post && path == QStringLiteral("/api/auth/reset-code/send"))
        co_return auth.sendResetCode(request);
    if (post && path == QStringLiteral("/api/auth/reset-code/verify"))
        co_return auth.verifyResetCode(request);
    if (post && path == QStringLiteral("/api/auth/reset-code/set"))
        co_return co_await auth.setResetPassword(std::move(request));
    if (post && path == QStringLiteral("/api/group-chats/notify"))
        co_return co_await answerChatNotify(std::move(request), app, mail);
    if (get && path == QStringLiteral("/api/token"))
        co_return co_await answerRoomToken(std::move(request), app, tokens, roomHubUrl());
    if (get && path.startsWith(QStringLiteral("/files/")))
        co_return co_await answerStoredFile(std::move(request), app, downloadTokens);
    if (get && (path.startsWith(QStringLiteral("/student/")) || path.startsWith(QStringLiteral("/tutor/"))))
        co_return answerWebPage(request);
    if (IdentityEndpoints::serves(request.url.path()))
        co_return co_await identityApi.answer(std::move(request));
    if (StorageEndpoints::serves(path))
        co_return co_await storageApi.answer(std::move(request));
    if (get && path == QLatin1String(cloud::serviceInfoPath) && announced)
        co_return HttpResponse::json(announced->answer(request.query.queryItemValue(QStringLiteral("challenge"))));
    if (path == QLatin1String(roomHubPath))
        co_return HttpResponse::error(426, QStringLiteral("The room hub speaks WebSocket only."));
    co_return HttpResponse::error(404, QStringLiteral("Not found."));
}

}  // namespace localservice
