#include "localservice/http_server.h"

#include "localservice/http_head.h"
#include "platform/system/clock.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <utility>

namespace localservice {

namespace {

// What the socket reads ahead of us: a client sending more than it declared is held back
// by the network rather than by the service's memory.
constexpr qint64 readAhead = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Status";
    }
}

void writeAnswer(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    // On the wire now, before whatever the event loop does next (mail sent after the
    // answer) can hold it up.
    socket->flush();
}

void write(QTcpSocket* socket, const HttpResponse& response)
{
    writeAnswer(socket, response);
    socket->disconnectFromHost();
}

bool isWebSocketUpgrade(const HttpHead& head)
{
    return head.field("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

qint64 now()
{
    return platform::clock().nowMSecsSinceEpoch();
}

}  // namespace

struct HttpServer::Connection {
    // Discarding: answered, but the client is still sending a body the answer refused;
    // it is read and dropped (closing on unread data would reset the connection before
    // the client could see the answer).
    enum class Stage { Head, Body, Discarding, Handling, Writing };

    QTcpSocket* socket = nullptr;
    QString client;
    // Its socket went; the connection is deleted once the event that ended it is over.
    bool closed = false;
    Stage stage = Stage::Head;
    QByteArray received;
    std::optional<HttpHead> head;
    qint64 bodyLength = 0;
    // What the connection counts against the service's bodies in all.
    qint64 bufferedBodyBytes = 0;
    qint64 deadline = 0;
};

HttpServer::HttpServer(Handler handler, Limits limits, QObject* parent)
    : QObject(parent)
    , handler(std::move(handler))
    , limits(limits)
    , listener(new QTcpServer(this))
    , upgrades(new QWebSocketServer(QStringLiteral("mivora"), QWebSocketServer::NonSecureMode, this))
{
    connect(listener, &QTcpServer::newConnection, this, &HttpServer::accept);
    connect(listener, &QTcpServer::acceptError, this, &HttpServer::pauseAccepting);
    acceptResumer.setSingleShot(true);
    acceptResumer.setInterval(limits.acceptPause);
    connect(&acceptResumer, &QTimer::timeout, listener, &QTcpServer::resumeAccepting);
    connect(upgrades, &QWebSocketServer::newConnection, this, [this] {
        while (upgrades->hasPendingConnections()) {
            std::unique_ptr<QWebSocket> socket(upgrades->nextPendingConnection());
            if (webSocketHandler)
                webSocketHandler(std::move(socket));
        }
    });
    sweeper.setInterval(limits.sweepInterval);
    connect(&sweeper, &QTimer::timeout, this, &HttpServer::sweep);
    sweeper.start();
}

HttpServer::~HttpServer()
{
    for (Connection* connection : std::as_const(connections)) {
        connection->socket->disconnect(this);
        delete connection;
    }
    qDeleteAll(released);
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!listener->listen(address, port))
        return 0;
    own = OwnAddress::of(address, listener->serverPort());
    return listener->serverPort();
}

void HttpServer::allowLargerBodies(const QString& pathPrefix, qint64 limit, Admission admit)
{
    largeBodyPrefix = pathPrefix;
    largeBodyLimit = limit;
    admitLargeBody = std::move(admit);
}

void HttpServer::pauseAccepting()
{
    // Out of descriptors, the waiting connection stays in the system's queue and the
    // listener stays ready: trying again at once would only spin. Closing connections
    // free descriptors meanwhile.
    listener->pauseAccepting();
    acceptResumer.start();
}

void HttpServer::setWebSocketHandler(const QString& path, WebSocketHandler onConnection)
{
    webSocketPath = path;
    webSocketHandler = std::move(onConnection);
}

void HttpServer::accept()
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        const QString client = socket->peerAddress().toString();
        if (connections.size() >= limits.connections) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            write(socket, HttpResponse::error(503, QStringLiteral("The service is busy. Please try again.")));
            continue;
        }
        if (openPerClient.value(client) >= limits.connectionsPerClient) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            write(socket, HttpResponse::error(429, QStringLiteral("Too many connections.")));
            continue;
        }
        ++openPerClient[client];
        auto* connection = new Connection{socket, client};
        connection->deadline = now() + limits.headTimeoutMs;
        connections.append(connection);
        socket->setReadBufferSize(readAhead);
        // The head is read in a transaction, so a WebSocket upgrade can hand it on unread.
        socket->startTransaction();
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { forget(connection); });
        read(connection);
    }
}

void HttpServer::read(Connection* connection)
{
    // Each step may end the connection (an answer written to a client that already left).
    if (!connection->closed && connection->stage == Connection::Stage::Head)
        readHead(connection);
    if (!connection->closed && connection->stage == Connection::Stage::Body)
        readBody(connection);
    if (!connection->closed && connection->stage == Connection::Stage::Discarding)
        discardBody(connection);
    // Anything sent after the request is dropped as it comes, until the answer is out.
    if (!connection->closed && connection->stage == Connection::Stage::Writing)
        connection->socket->skip(connection->socket->bytesAvailable());
}

void HttpServer::discardBody(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    while (connection->bodyLength > 0 && socket->bytesAvailable() > 0)
        connection->bodyLength -= socket->skip(std::min(connection->bodyLength, readAhead));
    if (connection->bodyLength <= 0) {
        connection->stage = Connection::Stage::Writing;
        socket->disconnectFromHost();
    }
}

void HttpServer::readHead(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    connection->received += socket->read(limits.maxHeadBytes + 1 - connection->received.size());
    const qsizetype end = endOfHead(connection->received);
    if (end < 0) {
        if (connection->received.size() > limits.maxHeadBytes)
            finish(connection, HttpResponse::error(431, QStringLiteral("The request head is too large.")));
        return;
    }
    connection->head = parseHead(connection->received.left(end));
    const HttpHead* head = connection->head ? &*connection->head : nullptr;
    if (!head) {
        finish(connection, HttpResponse::error(400, QStringLiteral("The request is malformed.")));
        return;
    }
    if (!own.isOwnHost(head->field("host"))) {
        finish(connection, HttpResponse::error(421, QStringLiteral("This service answers only at its own address.")));
        return;
    }
    if (!own.isOwnOriginOrNone(head->field("origin"))) {
        finish(connection, HttpResponse::error(403, QStringLiteral("Requests from other sites are refused.")));
        return;
    }
    const qsizetype query = head->target.indexOf('?');
    const QByteArray path = query < 0 ? head->target : head->target.first(query);
    if (webSocketHandler && isWebSocketUpgrade(*head) && path == webSocketPath.toUtf8()) {
        upgrade(connection);
        return;
    }
    if (head->fields.contains("transfer-encoding")) {
        finish(connection, HttpResponse::error(411, QStringLiteral("The request must declare its length.")));
        return;
    }
    const std::optional<qint64> length = head->contentLength();
    if (!length) {
        finish(connection, HttpResponse::error(400, QStringLiteral("The request is malformed.")));
        return;
    }
    const bool large = !largeBodyPrefix.isEmpty() && path.startsWith(largeBodyPrefix.toUtf8());
    socket->commitTransaction();
    if (*length > (large ? largeBodyLimit : limits.maxBodyBytes)) {
        refuseBody(connection, HttpResponse::error(413, QStringLiteral("The request is too large.")), *length, end);
        return;
    }
    if (*length > limits.maxBodyBytes && !(admitLargeBody && admitLargeBody(head->field("authorization")))) {
        refuseBody(connection, HttpResponse::error(401, QStringLiteral("You are signed out. Please sign in again.")),
                   *length, end);
        return;
    }
    if (bufferedBodyBytes + *length > limits.bufferedBodyBytes) {
        refuseBody(connection, HttpResponse::error(503, QStringLiteral("The service is busy. Please try again.")),
                   *length, end);
        return;
    }
    bufferedBodyBytes += *length;
    connection->bufferedBodyBytes = *length;
    connection->received.remove(0, end);
    connection->received.truncate(*length);
    connection->bodyLength = *length;
    connection->stage = Connection::Stage::Body;
    connection->deadline = now() + limits.bodyTimeoutMs;
}

void HttpServer::refuseBody(Connection* connection, const HttpResponse& response, qint64 length, qsizetype endOfHead)
{
    writeAnswer(connection->socket, response);
    connection->stage = Connection::Stage::Discarding;
    connection->bodyLength = length - (connection->received.size() - endOfHead);
    connection->received.clear();
    connection->deadline = now() + limits.bodyTimeoutMs;
}

void HttpServer::readBody(Connection* connection)
{
    const qint64 missing = connection->bodyLength - connection->received.size();
    if (missing > 0)
        connection->received += connection->socket->read(missing);
    if (connection->received.size() < connection->bodyLength)
        return;
    const HttpHead& head = *connection->head;
    HttpRequest request;
    request.method = head.method;
    request.url = QUrl(QStringLiteral("http://localhost") + QString::fromUtf8(head.target), QUrl::StrictMode);
    if (!request.url.isValid()) {
        finish(connection, HttpResponse::error(400, QStringLiteral("The request is malformed.")));
        return;
    }
    request.encodedPath = request.url.path(QUrl::FullyEncoded);
    request.query = QUrlQuery(request.url);
    request.authorization = head.field("authorization");
    request.contentType = head.field("content-type");
    request.body = std::exchange(connection->received, {});
    request.client = connection->client;
    connection->stage = Connection::Stage::Handling;
    answer(std::move(request), connection);
}

void HttpServer::upgrade(Connection* connection)
{
    QTcpSocket* socket = connection->socket;
    // A WebSocket reads whole frames: it needs the socket to read as far as they go.
    socket->rollbackTransaction();
    socket->setReadBufferSize(0);
    release(connection);
    upgrades->handleConnection(socket);
    emit socket->readyRead();
}

QCoro::Task<void> HttpServer::answer(HttpRequest request, Connection* connection)
{
    const QPointer<HttpServer> self(this);
    const QPointer<QTcpSocket> socket(connection->socket);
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
    // The connection is gone when its client hung up meanwhile.
    if (!self)
        co_return;
    for (Connection* open : std::as_const(connections)) {
        if (socket && open->socket == socket) {
            finish(open, response);
            break;
        }
    }
}

void HttpServer::finish(Connection* connection, const HttpResponse& response)
{
    QTcpSocket* socket = connection->socket;
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    connection->stage = Connection::Stage::Writing;
    connection->deadline = now() + limits.bodyTimeoutMs;
    connection->received.clear();
    bufferedBodyBytes -= std::exchange(connection->bufferedBodyBytes, 0);
    socket->skip(socket->bytesAvailable());
    write(socket, response);
}

void HttpServer::sweep()
{
    const qint64 time = now();
    for (Connection* connection : QList(connections)) {
        if (connection->stage == Connection::Stage::Handling || time < connection->deadline)
            continue;
        if (connection->stage == Connection::Stage::Writing || connection->stage == Connection::Stage::Discarding)
            connection->socket->abort();  // emits disconnected: forgotten
        else
            finish(connection, HttpResponse::error(408, QStringLiteral("The request took too long.")));
    }
}

void HttpServer::forget(Connection* connection)
{
    if (connection->closed)
        return;
    QTcpSocket* socket = connection->socket;
    release(connection);
    socket->deleteLater();
}

void HttpServer::release(Connection* connection)
{
    connection->closed = true;
    connections.removeOne(connection);
    bufferedBodyBytes -= std::exchange(connection->bufferedBodyBytes, 0);
    if (--openPerClient[connection->client] <= 0)
        openPerClient.remove(connection->client);
    connection->socket->disconnect(this);
    released.append(connection);
    if (released.size() == 1)
        QMetaObject::invokeMethod(this, [this] { qDeleteAll(std::exchange(released, {})); }, Qt::QueuedConnection);
}

}  // namespace localservice
