#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/room_listener.h"

#include "platform/rtc/room_protocol.h"
#include "platform/rtc/video_codec.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <chrono>
#include <memory>

namespace rtc {

class RoomLink;
class VoiceOutput;

// A video room: connect with a media server address and a room token, then watch its
// participants through listeners and `changed()`. Lost connections are retried
// (Reconnecting) before the room gives up (Disconnected).
class Room : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds connectTimeout{10'000};
        int reconnectAttempts = 3;
        std::chrono::milliseconds reconnectDelay{1'000};
        // Round-trip probes of the connection; also the statistics period.
        std::chrono::milliseconds pingInterval{2'000};
        // The others' voices play on the system's default output. Off: nothing is played,
        // and whoever plays the room's sound takes it from `audioPlayout()->pull`.
        bool playAudio = true;
    };

    static std::shared_ptr<Room> create() { return create(Options{}); }
    static std::shared_ptr<Room> create(Options options);
    ~Room() override;

    ConnectionState connectionState() const { return state; }
    QString name() const { return roomName; }
    // None until the first connection succeeds.
    LocalParticipantPtr localParticipant() const { return local; }
    // In the order they joined.
    QList<RemoteParticipantPtr> remoteParticipants() const { return remotes; }
    RemoteParticipantPtr remoteParticipant(const QString& identity) const;

    // A new listener on this room; it receives the events raised after this call.
    std::shared_ptr<RoomListener> createListener();

    // Completes once connected; fails with RtcError when the address is not a ws(s)
    // address, the server cannot be reached, refuses the token or does not answer in time,
    // or the room's media cannot be loaded.
    QCoro::Task<void> connect(QString url, QString token);
    // Leaves the room (Disconnected, reason ClientInitiated). Safe in any state.
    QCoro::Task<void> disconnect();
    // Disconnects, stops the local tracks and ends every listener of the room.
    QCoro::Task<void> dispose();

    // Round-trip time to the server (seconds), when measured.
    std::optional<double> roundTripSeconds() const { return rtt; }

    // What the room plays: the mix of the others' voices. Made on the first connection.
    VoiceOutput& audioPlayout() const { return *playout; }

signals:
    // Any change of state, participants or publications (not the data packets and
    // transcriptions that pass through: listeners get those).
    void changed();

private:
    friend class LocalParticipant;
    explicit Room(Options options);

    void setState(ConnectionState next);
    void emitEvent(const RoomEvent& event);
    void onControl(const QJsonObject& message);
    void onFrame(const QByteArray& frame);
    void onDataPacket(const QByteArray& message);
    void onLinkLost();
    QCoro::Task<void> reconnect();
    QCoro::Task<void> preparePlayout();
    QCoro::Task<void> openLink();
    void applyJoined(const QJsonObject& message);
    void addRemote(const QJsonObject& participant, bool announce);
    void removeRemote(const QString& identity);
    void addRemotePublication(const RemoteParticipantPtr& owner, const QJsonObject& track, bool announce);
    void removeRemotePublication(const QString& identity, const QString& sid);
    void setRemoteMuted(const QString& identity, const QString& sid, bool muted);
    void announceLocalPublications();
    void sendPublication(const LocalTrackPublicationPtr& publication);
    struct FramePacer;
    void watchLocalVideo(const LocalTrackPublicationPtr& publication);
    void sendEncodedFrame(const LocalTrackPublicationPtr& publication, FramePacer& pacer, const EncodedVideoFrame& encoded);
    void askForKeyFrame(const QString& sid);
    // The hub took frame `sequence` of local video track `sid` in.
    void frameReceived(const QString& sid, double sequence);
    void watchLocalAudio(const LocalTrackPublicationPtr& publication);
    void sendAudioPacket(const LocalTrackPublicationPtr& publication, const protocol::AudioPacket& packet);
    void releaseRemoteTrack(const TrackPublicationPtr& publication);
    void sendControl(const QJsonObject& message);
    void endConnection(DisconnectReason reason);
    LocalTrackPublicationPtr publishLocal(std::shared_ptr<Track> track, TrackSource source, QString name,
                                          std::optional<QSize> dimensions);
    void unpublishLocal(const QString& sid);
    void setLocalMuted(const LocalTrackPublicationPtr& publication, bool muted);
    bool sendData(const QByteArray& data, const QString& topic, bool reliable);

    Options options;
    ConnectionState state = ConnectionState::Disconnected;
    QString serverUrl;
    QString token;
    QString roomName;
    LocalParticipantPtr local;
    QList<RemoteParticipantPtr> remotes;
    QList<std::weak_ptr<RoomListener>> listeners;
    std::unique_ptr<RoomLink> link;
    std::optional<double> rtt;
    std::unique_ptr<VoiceOutput, void (*)(VoiceOutput*)> playout;
    // The senders of the local video publications, by track id.
    QHash<QString, std::weak_ptr<FramePacer>> videoPacers;
    quint64 linkGeneration = 0;
    bool disposed = false;
};

using RoomPtr = std::shared_ptr<Room>;

}  // namespace rtc
