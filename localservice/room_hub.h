#pragma once

#include "localservice/room_tokens.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QWebSocket;

namespace localservice {

class LocalService;

// The rooms of live lessons: takes the WebSocket connections made to the local service's
// room path, admits each with its room token and relays participants, publications, data
// packets and video frames between the members of one room. The wire protocol is
// described in platform/rtc/room_protocol.h. A peer's bad input never affects the others:
// refused messages are answered with an error and dropped; a peer that stops answering
// pings is closed.
class RoomHub : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds joinTimeout{10'000};
        std::chrono::milliseconds pingInterval{5'000};
        // Pings left unanswered before a peer counts as dead.
        int maxMissedPongs = 3;
        // Frames queued for one receiver beyond this are dropped for that receiver only.
        qint64 maxPendingBytesPerPeer = 8 * 1024 * 1024;
    };

    RoomHub(const RoomTokens& tokens, Options options, QObject* parent = nullptr);
    ~RoomHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);

    // Identities of the joined members of a room, in joining order.
    QStringList members(const QString& room) const;

private:
    struct Peer;

    void onText(Peer* peer, const QString& text);
    void onBinary(Peer* peer, const QByteArray& message);
    void join(Peer* peer, const QJsonObject& message);
    void publish(Peer* peer, const QJsonObject& message);
    void unpublish(Peer* peer, const QJsonObject& message);
    void mute(Peer* peer, const QJsonObject& message);
    void relayData(Peer* peer, const QJsonObject& message);
    void setAudioLevel(Peer* peer, const QJsonObject& message);
    void leave(Peer* peer);
    void refuse(Peer* peer, const QString& why);
    void close(Peer* peer, const char* reason);
    void probePeers();
    void updateQuality(Peer* peer, quint64 roundTripMs);
    void announceSpeakers(const QString& room);

    void send(Peer* peer, const QJsonObject& message);
    void sendToOthers(const Peer* sender, const QJsonObject& message);
    QList<Peer*> roomOf(const Peer* peer) const;
    QJsonObject describe(const Peer* peer) const;

    const RoomTokens& tokens;
    Options options;
    QTimer pings;
    QList<Peer*> peers;
    QHash<QString, QStringList> speakers;
};

// Starts a room hub on the service's room path; it lives as long as the service.
RoomHub* attachRoomHub(LocalService& service, RoomHub::Options options = {});

}  // namespace localservice
