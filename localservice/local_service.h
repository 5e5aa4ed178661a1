#pragma once

#include "localservice/auth_endpoints.h"
#include "localservice/download_tokens.h"
#include "localservice/embedded_default.h"
#include "localservice/http_server.h"
#include "localservice/identity_endpoints.h"
#include "localservice/outbox.h"
#include "localservice/room_tokens.h"
#include "localservice/storage_endpoints.h"
#include "platform/cloud/access_rules.h"
#include "platform/cloud/network/service_address.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

namespace cloud {
class CloudApp;
class DocumentsServer;
}

namespace localservice {


// The embedded stand-in for the tutoring service's server side, on the loopback address:
// the HTTP API under /api/, the identity service's and the file store's REST APIs, stored
// files under /files/, placeholders for the service's web pages, and the path of the
// room hub (WebSocket) that joins lessons. What it guarantees against hostile clients is
// said by HttpServer, AuthEndpoints and RoomHub; what each account may read and write, by
// the access rules (RulesTable), which it applies to the app's own documents and files
// from its start on and which the document service and the file store's API ask too.
class LocalService : public QObject {
    Q_OBJECT
public:
    static constexpr auto roomHubPath = "/rtc";

    // Uses the app's embedded identity, documents and files and keeps its own files in the
    // app's data folder. Throws std::runtime_error when its key cannot be read or made.
    // From then on the app's documents() and files() are checked by the access rules.
    explicit LocalService(cloud::CloudApp& app, QObject* parent = nullptr, HttpServer::Limits limits = {});
    // Takes its address out of the data folder again.
    ~LocalService() override;

    // Listens on 127.0.0.1 (port 0: chosen by the system) and gives the base address,
    // e.g. http://127.0.0.1:41234. Throws std::runtime_error when the port is taken. The
    // app's embedded files then give download addresses here, with their tokens.
    QUrl listen(quint16 port = 0) { return listen(QHostAddress(QHostAddress::LocalHost), port); }
    QUrl listen(const QHostAddress& address, quint16 port);
    QUrl baseUrl() const { return base; }
    // ws://127.0.0.1:<port>/rtc, the "serverUrl" of room tokens.
    QUrl roomHubUrl() const;

    // For the room hub: checks the tokens that /api/token hands out.
    const RoomTokens& roomTokens() const { return tokens; }
    // The room hub takes the WebSocket connections made to roomHubPath.
    void setRoomHub(HttpServer::WebSocketHandler onConnection);
    Outbox& outbox() { return mail; }
    // The rules the service's doors ask, for the document service that runs beside it.
    const std::shared_ptr<cloud::AccessRules>& accessRules() const { return rules; }

    // The document database's gRPC server that runs beside this service.
    void setDocumentsServer(std::unique_ptr<cloud::DocumentsServer> server);
    // Writes where this service answers into the data folder (with the run's secret) and
    // answers GET /__/mivora/service with it (with the proof asked for, never the secret),
    // so other programs on the folder connect here.
    // Throws std::runtime_error when the file cannot be written.
    void announce();
    const std::optional<cloud::ServiceAddress>& address() const { return announced; }
private:
    QCoro::Task<HttpResponse> route(HttpRequest request);

    cloud::CloudApp& app;
    std::shared_ptr<cloud::AccessRules> rules;
    Outbox mail;
    RoomTokens tokens;
    DownloadTokens downloadTokens;
    AuthEndpoints auth;
    IdentityEndpoints identityApi;
    StorageEndpoints storageApi;
    HttpServer* server;
    QUrl base;
    std::unique_ptr<cloud::DocumentsServer> documentsServer;
    std::optional<cloud::ServiceAddress> announced;
};

}  // namespace localservice
