#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <deque>

class QWebSocket;

namespace localservice {

// What the room hub has to send to one peer, fed to its socket only as fast as the peer
// takes it, so a peer that reads slowly (or not at all) holds a bounded amount of the
// service's memory:
// - messages that must arrive (control messages as text, data packets as binary) wait in
//   order up to a byte bound; past it the peer is too slow to stay and the hub closes it;
// - real-time media (video frames, sound) may be dropped for a slow peer: each track keeps
//   only its newest packets, so the peer catches up with the present instead of a backlog.
// Both share one order, so a track's announcement still comes before its first frame.
class PeerSendQueue {
public:
    struct Limits {
        // What the socket itself may hold before the queue keeps the rest.
        qint64 socketBytes = 256 * 1024;
        // Messages that must arrive, waiting beyond what the socket holds.
        qint64 queuedBytes = 8 * 1024 * 1024;
    };

    PeerSendQueue(QWebSocket& socket, Limits limits) : socket(socket), limits(limits) {}

    // False when the message would take the queue past its bound: the peer must go.
    bool sendMessage(const QString& text);
    bool sendMessage(const QByteArray& dataPacket);
    // A packet of a track's real-time media; at most `keep` of that track wait, the oldest
    // giving way.
    void sendMedia(const QString& track, const QByteArray& packet, int keep);
    // A frame of a video track, whose later frames may be predicted from it (`reference`:
    // key frames and base frames). Frames that nothing refers to give way first; when a
    // reference frame must go, the track's frames go up to its next key frame, which the
    // peer could not decode without. Returns false when this frame cost the peer its
    // stream: the sender must be asked for a key frame. Until a track's first key frame the
    // peer gets none of its frames.
    bool sendVideo(const QString& track, const QByteArray& packet, bool keyFrame, bool reference, int keep);
    // Moves waiting packets into the socket while it has room (called as it writes).
    void drain();

    qint64 queuedMessageBytes() const { return messageBytes; }

private:
    struct Packet {
        QString text;  // set for a control message only
        QByteArray bytes;
        QString track;  // set for media only
        bool reference = false;  // a video frame later frames are predicted from

        bool mustArrive() const { return track.isEmpty(); }
        qint64 messageSize() const { return text.isNull() ? bytes.size() : text.size(); }
    };

    bool queueMessage(Packet message);
    void write(const Packet& packet);

    QWebSocket& socket;
    Limits limits;
    std::deque<Packet> waiting;
    qint64 messageBytes = 0;
    // The video tracks whose stream the peer can decode now.
    QSet<QString> decodableVideo;
};

}  // namespace localservice
