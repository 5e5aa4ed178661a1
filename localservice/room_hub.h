#pragma once

#include "localservice/peer_send_queue.h"
#include "localservice/room_tokens.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <variant>

class QWebSocket;

namespace localservice {

class LocalService;

// The rooms of live lessons: takes the WebSocket connections made to the local service's
// room path, admits each with its room token and relays participants, publications, data
// packets and video frames between the members of one room. The wire protocol is
// described in platform/rtc/room_protocol.h. A peer's bad input never affects the others:
// refused messages are answered with an error and dropped; a peer that stops answering
// pings is closed (only answers to the hub's own pings count). No peer can make the hub
// hold unbounded memory or slow the others down: what waits for a slow reader is bounded
// (see PeerSendQueue), and what a sender sends beyond its fair rate waits in the hub, up
// to a bound past which the sender is closed.
class RoomHub : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds joinTimeout{10'000};
        // Connections that may wait to join at once, from all addresses together; more are
        // closed as they come.
        int maxWaitingPeers = 64;
        std::chrono::milliseconds pingInterval{5'000};
        // Pings left unanswered before a peer counts as dead.
        int maxMissedPongs = 3;
        PeerSendQueue::Limits sendQueue;
        // A sender's fair share, in bytes of its messages (video frames are not counted:
        // a slow receiver drops them instead). Bursts up to senderBurst pass at once.
        qint64 senderRate = 2 * 1024 * 1024;
        qint64 senderBurst = 4 * 1024 * 1024;
        // Messages over the fair rate wait in order, up to this many bytes per sender.
        qint64 heldBytesPerSender = 8 * 1024 * 1024;
    };

    // How many packets of one track of real-time media may wait for a slow receiver
    // before some are dropped: video keeps a few frames (frames that nothing refers to
    // give way first; see PeerSendQueue::sendVideo); sound keeps its last second (50
    // packets of 20 ms), as much of a burst as the receiver's jitter buffer keeps and
    // catches up with (a few kilobytes).
    static constexpr int queuedVideoFramesPerTrack = 3;
    static constexpr int queuedAudioPacketsPerTrack = 50;

    RoomHub(const RoomTokens& tokens, Options options, QObject* parent = nullptr);
    ~RoomHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);

    // Identities of the joined members of a room, in joining order.
    QStringList members(const QString& room) const;

private:
    struct Peer;
    // What a peer sent that counts against its fair rate: a control message or a data packet.
    using Incoming = std::variant<QString, QByteArray>;

    void onText(Peer* peer, const QString& text);
    // Handles the message now, or holds it while the peer sends over its fair rate.
    void receive(Peer* peer, Incoming message);
    void handle(Peer* peer, const Incoming& message);
    void dispatch(Peer* peer, const QString& text);
    void releaseHeld(Peer* peer);
    bool answersPing(Peer* peer, quint64 roundTripMs, const QByteArray& payload);
    void onBinary(Peer* peer, const QByteArray& message);
    void join(Peer* peer, const QJsonObject& message);
    void publish(Peer* peer, const QJsonObject& message);
    void unpublish(Peer* peer, const QJsonObject& message);
    void mute(Peer* peer, const QJsonObject& message);
    void relayData(Peer* peer, const QByteArray& message);
    void setAudioLevel(Peer* peer, const QJsonObject& message);
    void relayKeyFrameRequest(Peer* peer, const QJsonObject& message);
    void askForKeyFrame(Peer* sender, const QString& sid);
    void leave(Peer* peer);
    void refuse(Peer* peer, const QString& why);
    void close(Peer* peer, const char* reason);
    void probePeers();
    void updateQuality(Peer* peer, quint64 roundTripMs);
    void announceSpeakers(const QString& room);

    void send(Peer* peer, const QJsonObject& message);
    // Queues the control message's text or the data packet for the peer, or closes the peer
    // when it is too slow to take it.
    template <typename Message>
    void deliver(Peer* peer, const Message& message);
    void sendToOthers(const Peer* sender, const QJsonObject& message);
    QList<Peer*> roomOf(const Peer* peer) const;
    QJsonObject describe(const Peer* peer) const;

    const RoomTokens& tokens;
    Options options;
    QTimer pings;
    QList<Peer*> peers;
    // Peers that left, deleted once the event that made them leave is over (callers up
    // the stack may still hold them).
    QList<Peer*> departed;
    QHash<QString, QStringList> speakers;
};

// Starts a room hub on the service's room path; it lives as long as the service.
RoomHub* attachRoomHub(LocalService& service, RoomHub::Options options = {});

}  // namespace localservice
