#pragma once

#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/track_publication.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace rtc {

class Room;

// A member of a room. Identity, name and metadata (JSON text with "role") come from the
// member's token and are outside text.
class Participant {
public:
    virtual ~Participant() = default;

    QString identity() const { return id; }
    QString name() const { return displayName; }
    QString metadata() const { return meta; }
    QMap<QString, QString> attributes() const { return attrs; }
    ConnectionQuality connectionQuality() const { return quality; }

    // In publishing order.
    QList<TrackPublicationPtr> trackPublications() const;
    QList<TrackPublicationPtr> videoTrackPublications() const;
    QList<TrackPublicationPtr> audioTrackPublications() const;
    TrackPublicationPtr publication(const QString& sid) const;
    TrackPublicationPtr publicationBySource(TrackSource source) const;

    // Published and not muted.
    bool isMicrophoneEnabled() const;
    bool isCameraEnabled() const;

protected:
    friend class Room;
    QString id;
    QString displayName;
    QString meta;
    QMap<QString, QString> attrs;
    ConnectionQuality quality = ConnectionQuality::Unknown;
    QList<TrackPublicationPtr> publications;
};

class RemoteParticipant : public Participant {
public:
    QList<RemoteTrackPublicationPtr> remoteTrackPublications() const;
};

struct DataPublishOptions {
    QString topic;  // empty: no topic
    bool reliable = true;
    // Empty: everyone else in the room. The room hub of the embedded default delivers
    // to everyone; the list is kept for adapters to real media servers.
    QStringList destinationIdentities;
};

struct TrackPublishOptions {
    QString name;
    // Unknown: taken from the track.
    TrackSource source = TrackSource::Unknown;
};

// This client in the room. Its operations fail with RtcError while the room is not
// connected (data, publishing) or when a device cannot be opened.
class LocalParticipant : public Participant {
public:
    explicit LocalParticipant(Room* room);

    QList<LocalTrackPublicationPtr> localTrackPublications() const;

    // On: publishes (or unmutes) the microphone, opened with `options`. Off: mutes it and
    // keeps the publication, as media servers do, so turning it on again is quick.
    QCoro::Task<void> setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> options = {});
    // On: publishes (or unmutes) the camera. Off: mutes the publication and stops the
    // camera, so the device light goes out.
    QCoro::Task<void> setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> options = {});
    // Publishes a video track and answers its publication.
    QCoro::Task<LocalTrackPublicationPtr> publishVideoTrack(LocalVideoTrackPtr track, TrackPublishOptions options = {});
    // Publishes a sound track (a microphone fed by the caller, say) and answers its publication.
    QCoro::Task<LocalTrackPublicationPtr> publishAudioTrack(LocalAudioTrackPtr track, TrackPublishOptions options = {});
    // Unpublishes and (by default) stops the track. Unknown sids are ignored.
    QCoro::Task<void> unpublishTrack(QString trackSid, bool stopOnUnpublish = true);
    // Sends a data packet; packets go out in call order. Completes once handed to the
    // connection; fails when the room is not connected or the packet exceeds the
    // connection's limit.
    QCoro::Task<void> publishData(QByteArray data, DataPublishOptions options = {});

private:
    friend class Room;
    LocalTrackPublicationPtr publish(const std::shared_ptr<Track>& track, const TrackPublishOptions& options,
                                     std::optional<QSize> dimensions);

    QPointer<Room> room;
};

using ParticipantPtr = std::shared_ptr<Participant>;
using RemoteParticipantPtr = std::shared_ptr<RemoteParticipant>;
using LocalParticipantPtr = std::shared_ptr<LocalParticipant>;

}  // namespace rtc
