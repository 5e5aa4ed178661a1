#pragma once

#include "localservice/auth_endpoints.h"
#include "localservice/download_tokens.h"
#include "localservice/embedded_default.h"
#include "localservice/http_server.h"
#include "localservice/identity_endpoints.h"
#include "localservice/outbox.h"
#include "localservice/room_tokens.h"
#include "localservice/storage_endpoints.h"

#include <QObject>
#include <QUrl>

namespace cloud {
class CloudApp;
}

namespace localservice {

// The embedded stand-in for the tutoring service's server side, on the loopback address:
// the HTTP API under /api/, the identity service's and the file store's REST APIs, stored
// files under /files/, placeholders for the service's web pages, and the path of the
// room hub (WebSocket) that joins lessons. What it guarantees against hostile clients is
// said by HttpServer, AuthEndpoints and RoomHub.
class LocalService : public QObject {
    Q_OBJECT
public:
    static constexpr auto roomHubPath = "/rtc";

    // Uses the app's embedded identity, documents and files and keeps its own files in the
    // app's data folder. Throws std::runtime_error when its key cannot be read or made.
    explicit LocalService(cloud::CloudApp& app, QObject* parent = nullptr, HttpServer::Limits limits = {});

    // Listens on 127.0.0.1 (port 0: chosen by the system) and gives the base address,
    // e.g. http://127.0.0.1:41234. Throws std::runtime_error when the port is taken. The
    // app's embedded files then give download addresses here, with their tokens.
    QUrl listen(quint16 port = 0);
    QUrl baseUrl() const { return base; }
    // ws://127.0.0.1:<port>/rtc, the "serverUrl" of room tokens.
    QUrl roomHubUrl() const;

    // For the room hub: checks the tokens that /api/token hands out.
    const RoomTokens& roomTokens() const { return tokens; }
    // The room hub takes the WebSocket connections made to roomHubPath.
    void setRoomHub(HttpServer::WebSocketHandler onConnection);
    Outbox& outbox() { return mail; }

private:
    QCoro::Task<HttpResponse> route(HttpRequest request);

    cloud::CloudApp& app;
    Outbox mail;
    RoomTokens tokens;
    DownloadTokens downloadTokens;
    AuthEndpoints auth;
    IdentityEndpoints identityApi;
    StorageEndpoints storageApi;
    HttpServer* server;
    QUrl base;
};

}  // namespace localservice
