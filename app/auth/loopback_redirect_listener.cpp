#include "app/auth/loopback_redirect_listener.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <chrono>

namespace {

// A browser that stops reading is not waited for longer than this.
constexpr std::chrono::seconds answerWriteLimit{10};

}  // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::accept);
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

void LoopbackRedirectListener::listen()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw SocketFailure("cannot listen on the loopback address: " + server.errorString().toStdString());
}

void LoopbackRedirectListener::accept()
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        if (target) {
            // Only the first request counts; later ones (a favicon, a reload) are dropped.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connections << socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            heads.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackRedirectListener::readFrom(QTcpSocket* socket)
{
    if (target)
        return;
    QByteArray& head = heads[socket];
    head += socket->readAll();
    const qsizetype headEnd = head.indexOf("\r\n\r\n");
    if (headEnd < 0 && head.size() <= maxRequestHeadBytes)
        return;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    heads.remove(socket);
    if (headEnd < 0 || headEnd > maxRequestHeadBytes || requestLine.size() != 3) {
        socket->abort();
        return;
    }
    requester = socket;
    target = requestLine[1];
    Q_EMIT requestArrived(*target);
}

QCoro::Task<void> LoopbackRedirectListener::respondAndClose(QByteArray answer)
{
    QPointer<QTcpSocket> socket = requester;
    if (!socket)
        co_return;
    socket->write(answer);
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        const auto written = co_await qCoro(socket.data(), &QTcpSocket::bytesWritten, answerWriteLimit);
        if (!written)
            break;
    }
    if (socket)
        socket->disconnectFromHost();
}

void LoopbackRedirectListener::close()
{
    server.close();
    for (const QPointer<QTcpSocket>& socket : std::as_const(connections)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    connections.clear();
    heads.clear();
}
