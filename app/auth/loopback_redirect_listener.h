#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>
#include <stdexcept>

// The listener could not be bound (no loopback interface, no free port).
class SocketFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A one-shot HTTP listener on 127.0.0.1 (never any other interface) that waits for the
// browser's redirect: the first complete request head it receives is the one that counts.
// Closing is always forced, and happens at the latest when the listener is destroyed.
class LoopbackRedirectListener : public QObject {
    Q_OBJECT
public:
    // A request head larger than this is not a redirect; its connection is dropped.
    static constexpr qsizetype maxRequestHeadBytes = 16 * 1024;

    explicit LoopbackRedirectListener(QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Binds a port the system chooses; throws SocketFailure when it cannot.
    void listen();
    quint16 port() const { return server.serverPort(); }

    // The request target ("/?code=...") of the first request, once it has arrived.
    std::optional<QByteArray> firstRequestTarget() const { return target; }
    // Sends a complete HTTP answer to the first request and ends that connection.
    QCoro::Task<void> respondAndClose(QByteArray answer);
    // Stops listening and drops every open connection.
    void close();

Q_SIGNALS:
    void requestArrived(QByteArray target);

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer server;
    QList<QPointer<QTcpSocket>> connections;
    // What each connection has sent so far, until its request head is complete.
    QHash<QTcpSocket*, QByteArray> heads;
    QPointer<QTcpSocket> requester;
    std::optional<QByteArray> target;
};
