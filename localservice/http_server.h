#pragma once

#include "localservice/http_messages.h"

#include <QAbstractHttpServer>
#include <QCoro/QCoroTask>
#include <functional>

class QWebSocket;
class QWebSocketServer;

namespace localservice {

// A loopback HTTP server whose handler is a coroutine: the answer is written when the
// handler finishes (dropped when the client has gone meanwhile). Each connection carries
// one request and is closed after the answer. Bodies over maxBodySize are answered 413
// without reaching the handler, unless the path lies under a prefix allowed more.
class HttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    static constexpr qsizetype maxBodySize = 1024 * 1024;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);

    // WebSocket connections to `path` go to the handler; any other, or any before a
    // handler is set, is closed at once.
    void setWebSocketHandler(const QString& path, WebSocketHandler handler);
    // Requests to paths under `pathPrefix` may carry bodies up to `limit` bytes.
    void allowLargerBodies(const QString& pathPrefix, qsizetype limit);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QCoro::Task<void> answer(HttpRequest request, QTcpSocket* socket);
    void takeWebSockets();

    Handler handler;
    QWebSocketServer* upgrades;
    QString webSocketPath;
    QString largeBodyPrefix;
    qsizetype largeBodyLimit = 0;
    WebSocketHandler webSocketHandler;
};

}  // namespace localservice
