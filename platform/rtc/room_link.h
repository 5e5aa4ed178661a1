#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <chrono>

namespace rtc {

// One WebSocket session with the room hub: opens, joins with the token, then carries
// control messages and frames and measures the round-trip time. Any end of the session
// after the join is reported once through `lost`.
class RoomLink : public QObject {
    Q_OBJECT
public:
    RoomLink(QUrl url, QString token, std::chrono::milliseconds joinTimeout, std::chrono::milliseconds pingInterval);
    ~RoomLink() override;

    void open();
    void send(const QJsonObject& message);
    // A frame or a data packet.
    void sendBinary(const QByteArray& message);
    qint64 pendingBytes() const { return socket.bytesToWrite(); }
    // Leaves on purpose; no `lost` follows.
    void close();

signals:
    void joinFinished(bool ok, const QString& reason, const QJsonObject& joined);
    void control(const QJsonObject& message);
    void frame(const QByteArray& message);
    void dataPacket(const QByteArray& message);
    void lost(const QString& reason);
    void roundTrip(double seconds);

private:
    void onText(const QString& text);
    void finishJoin(bool ok, const QString& reason, const QJsonObject& joined = {});
    void onClosed();
    void probe();

    QUrl url;
    QString token;
    QWebSocket socket;
    QTimer joinTimer;
    QTimer pingTimer;
    int unansweredPings = 0;
    bool joined = false;
    bool finished = false;
    bool ended = false;
};

}  // namespace rtc
