#include "localservice/http_server.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace localservice {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    default: return status >= 500 ? "Internal Server Error" : "Status";
    }
}

void write(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

}  // namespace

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent)
    , handler(std::move(handler))
    , upgrades(new QWebSocketServer(QStringLiteral("mivora"), QWebSocketServer::NonSecureMode, this))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpServer::takeWebSockets);
    connect(upgrades, &QWebSocketServer::newConnection, this, [this] {
        while (upgrades->hasPendingConnections()) {
            std::unique_ptr<QWebSocket> socket(upgrades->nextPendingConnection());
            if (webSocketHandler)
                webSocketHandler(std::move(socket));
        }
    });
}

void HttpServer::allowLargerBodies(const QString& pathPrefix, qsizetype limit)
{
    largeBodyPrefix = pathPrefix;
    largeBodyLimit = limit;
}

void HttpServer::setWebSocketHandler(const QString& path, WebSocketHandler onConnection)
{
    webSocketPath = path;
    webSocketHandler = std::move(onConnection);
}

bool HttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Qt 6.4's own upgrade path never fires here: hand the connection, request bytes
    // included, to a WebSocket server that completes the handshake.
    if (webSocketHandler && request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0
        && request.url().path() == webSocketPath) {
        socket->disconnect();
        if (socket->isTransactionStarted())
            socket->rollbackTransaction();
        upgrades->handleConnection(socket);
        emit socket->readyRead();
        return true;
    }
    const bool large = !largeBodyPrefix.isEmpty() && request.url().path().startsWith(largeBodyPrefix);
    if (request.body().size() > (large ? largeBodyLimit : maxBodySize)) {
        write(socket, HttpResponse::error(413, QStringLiteral("The request is too large.")));
        return true;
    }
    HttpRequest copy;
    copy.method = methodName(request.method());
    copy.url = request.url();
    copy.encodedPath = copy.url.path(QUrl::FullyEncoded);
    copy.query = request.query();
    copy.authorization = request.value("authorization");
    copy.contentType = request.value("content-type");
    copy.body = request.body();
    answer(std::move(copy), socket);
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    write(socket, HttpResponse::error(404, QStringLiteral("Not found.")));
}

QCoro::Task<void> HttpServer::answer(HttpRequest request, QTcpSocket* socket)
{
    QPointer<QTcpSocket> connection(socket);
    HttpResponse response;
    try {
        response = co_await handler(std::move(request));
    } catch (const HttpError& error) {
        response = HttpResponse::error(error.status(), error.message());
    } catch (const std::exception& error) {
        qWarning("The local service failed a request: %s", error.what());
        response = HttpResponse::error(500, QStringLiteral("Something went wrong. Please try again."));
    } catch (...) {
        response = HttpResponse::error(500, QStringLiteral("Something went wrong. Please try again."));
    }
    if (connection)
        write(connection, response);
}

void HttpServer::takeWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (webSocketHandler && socket->requestUrl().path() == webSocketPath)
            webSocketHandler(std::move(socket));
        else {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No such endpoint."));
            socket.release()->deleteLater();
        }
    }
}

}  // namespace localservice
