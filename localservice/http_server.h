#pragma once

#include "localservice/http_messages.h"
#include "localservice/own_address.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace localservice {

struct HttpLimits {
    qint64 maxHeadBytes = 16 * 1024;
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 headTimeoutMs = 10'000;
    qint64 bodyTimeoutMs = 60'000;
    int connectionsPerClient = 32;
    // Connections open at once from all clients together (loopback alone has millions of
    // addresses), and the bodies they may hold together, counted from their declared lengths.
    int connections = 512;
    qint64 bufferedBodyBytes = 128 * 1024 * 1024;
    // After the system had no descriptor left for a connection, accepting waits this long
    // rather than retry at once.
    std::chrono::milliseconds acceptPause{250};
    std::chrono::milliseconds sweepInterval{1'000};
};

// The service's HTTP/1.1 server: each connection carries one request and is closed after
// the answer; the handler is a coroutine whose answer is written when it finishes
// (dropped when the client has gone meanwhile). It stands between the network and the
// endpoints, so nothing a client sends can hold more than a bounded share of the service:
// - only requests naming the service's own Host, and carrying no Origin but its own, get
//   through (421, 403);
// - a body is refused from its declared length (413): what the client sends anyway is
//   dropped as it arrives, never kept, and nothing is read past the declared length;
// - the head must arrive within headTimeout and the body within bodyTimeout of it (408),
//   and an answer that is not taken within bodyTimeout is dropped;
// - a client address may have at most connectionsPerClient requests open at once, and all
//   clients together `connections` (503 beyond); bodies being read or handled hold at most
//   bufferedBodyBytes in all (503);
// - a body larger than the usual limit is read only for a request whose head carries the
//   credentials its path asks for (401 from the head alone);
// - when the system runs out of descriptors, accepting pauses for acceptPause.
// Times come from platform::clock(), checked every sweepInterval.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    using Limits = HttpLimits;

    explicit HttpServer(Handler handler, Limits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on the address; gives the port, or 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);
    // WebSocket connections to `path` go to the handler; any other, or any before a
    // handler is set, is answered 404.
    void setWebSocketHandler(const QString& path, WebSocketHandler handler);
    // Whether a request's Authorization field lets it send a large body.
    using Admission = std::function<bool(const QByteArray& authorization)>;
    // Requests to paths under `pathPrefix` may carry bodies up to `limit` bytes, when
    // `admit` takes their credentials.
    void allowLargerBodies(const QString& pathPrefix, qint64 limit, Admission admit);

private:
    struct Connection;

    void accept();
    void read(Connection* connection);
    void readHead(Connection* connection);
    void readBody(Connection* connection);
    void discardBody(Connection* connection);
    // Answers from the head and drops the `length` bytes of body that follow it.
    void refuseBody(Connection* connection, const HttpResponse& response, qint64 length, qsizetype endOfHead);
    void pauseAccepting();
    void upgrade(Connection* connection);
    void sweep();
    void finish(Connection* connection, const HttpResponse& response);
    // The socket went: the connection is let go, its socket deleted.
    void forget(Connection* connection);
    // Lets the connection go (its socket lives on where it was handed).
    void release(Connection* connection);
    QCoro::Task<void> answer(HttpRequest request, Connection* connection);

    Handler handler;
    Limits limits;
    QTcpServer* listener;
    QWebSocketServer* upgrades;
    OwnAddress own;
    QString webSocketPath;
    WebSocketHandler webSocketHandler;
    QString largeBodyPrefix;
    qint64 largeBodyLimit = 0;
    Admission admitLargeBody;
    QList<Connection*> connections;
    // Let go of, but perhaps still held by callers up the stack: deleted once the event
    // that let them go is over, or with the server.
    QList<Connection*> released;
    QHash<QString, int> openPerClient;
    qint64 bufferedBodyBytes = 0;
    QTimer sweeper;
    QTimer acceptResumer;
};

}  // namespace localservice
