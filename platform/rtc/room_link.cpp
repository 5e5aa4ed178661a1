#include "platform/rtc/room_link.h"

#include "platform/rtc/room_protocol.h"
#include "platform/rtc/signs_of_life.h"

namespace rtc {

namespace {

// Pings without an answer before the connection counts as lost.
constexpr int maxUnansweredPings = 3;

}  // namespace

RoomLink::RoomLink(QUrl url, QString token, std::chrono::milliseconds joinTimeout,
                   std::chrono::milliseconds pingInterval)
    : url(std::move(url))
    , token(std::move(token))
{
    socket.setMaxAllowedIncomingMessageSize(quint64(protocol::maxFrameBytes));
    joinTimer.setSingleShot(true);
    joinTimer.setInterval(joinTimeout);
    pingTimer.setInterval(pingInterval);
    QObject::connect(&joinTimer, &QTimer::timeout, this,
                     [this] { finishJoin(false, QStringLiteral("The room server did not answer in time.")); });
    QObject::connect(&pingTimer, &QTimer::timeout, this, &RoomLink::probe);
    QObject::connect(&socket, &QWebSocket::connected, this, [this] {
        send({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("token"), this->token}});
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, this, &RoomLink::onText);
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        if (!joined)
            return;
        if (protocol::isDataPacket(message))
            emit dataPacket(message);
        else
            emit frame(message);
    });
    QObject::connect(&socket, &QWebSocket::pong, this,
                     [this](quint64 elapsedMs) { emit roundTrip(double(elapsedMs) / 1000.0); });
    watchSignsOfLife(socket, this, [this] { unansweredPings = 0; });
    QObject::connect(&socket, &QWebSocket::disconnected, this, &RoomLink::onClosed);
}

RoomLink::~RoomLink()
{
    // A connect still waiting for the join must not wait forever.
    finishJoin(false, QStringLiteral("The connection was closed."));
    socket.disconnect(this);
    socket.abort();
}

void RoomLink::open()
{
    joinTimer.start();
    socket.open(url);
}

void RoomLink::send(const QJsonObject& message)
{
    socket.sendTextMessage(protocol::encodeControl(message));
}

void RoomLink::sendBinary(const QByteArray& message)
{
    socket.sendBinaryMessage(message);
}

void RoomLink::close()
{
    ended = true;
    pingTimer.stop();
    socket.close(QWebSocketProtocol::CloseCodeNormal, QString::fromLatin1(protocol::closeReasonLeft));
}

void RoomLink::onText(const QString& text)
{
    const std::optional<QJsonObject> message = protocol::decodeControl(text.toUtf8());
    if (!message)
        return;
    if (!joined) {
        if (message->value(QStringLiteral("type")).toString() == QStringLiteral("joined")) {
            joined = true;
            pingTimer.start();
            finishJoin(true, QString(), *message);
        }
        return;
    }
    emit control(*message);
}

void RoomLink::finishJoin(bool ok, const QString& reason, const QJsonObject& joinedMessage)
{
    if (finished)
        return;
    finished = true;
    joinTimer.stop();
    emit joinFinished(ok, reason, joinedMessage);
}

void RoomLink::onClosed()
{
    pingTimer.stop();
    const QString reason = socket.closeReason().isEmpty() ? socket.errorString() : socket.closeReason();
    if (!joined) {
        finishJoin(false, reason.isEmpty() ? QStringLiteral("The room server closed the connection.") : reason);
        return;
    }
    if (!ended) {
        ended = true;
        emit lost(reason);
    }
}

void RoomLink::probe()
{
    if (++unansweredPings > maxUnansweredPings) {
        socket.abort();
        return;
    }
    socket.ping();
}

}  // namespace rtc
