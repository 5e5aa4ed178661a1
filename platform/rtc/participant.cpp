#include "platform/rtc/participant.h"

#include "platform/rtc/room.h"
#include "platform/rtc/rtc_error.h"

namespace rtc {

QList<TrackPublicationPtr> Participant::trackPublications() const
{
    return publications;
}

QList<TrackPublicationPtr> Participant::videoTrackPublications() const
{
    QList<TrackPublicationPtr> video;
    for (const TrackPublicationPtr& publication : publications) {
        if (publication->kind() == TrackKind::Video)
            video.append(publication);
    }
    return video;
}

QList<TrackPublicationPtr> Participant::audioTrackPublications() const
{
    QList<TrackPublicationPtr> audio;
    for (const TrackPublicationPtr& publication : publications) {
        if (publication->kind() == TrackKind::Audio)
            audio.append(publication);
    }
    return audio;
}

TrackPublicationPtr Participant::publication(const QString& sid) const
{
    for (const TrackPublicationPtr& publication : publications) {
        if (publication->sid() == sid)
            return publication;
    }
    return nullptr;
}

TrackPublicationPtr Participant::publicationBySource(TrackSource source) const
{
    for (const TrackPublicationPtr& publication : publications) {
        if (publication->source() == source)
            return publication;
    }
    return nullptr;
}

bool Participant::isMicrophoneEnabled() const
{
    const TrackPublicationPtr microphone = publicationBySource(TrackSource::Microphone);
    return microphone && !microphone->isMuted();
}

bool Participant::isCameraEnabled() const
{
    const TrackPublicationPtr camera = publicationBySource(TrackSource::Camera);
    return camera && !camera->isMuted();
}

QList<RemoteTrackPublicationPtr> RemoteParticipant::remoteTrackPublications() const
{
    QList<RemoteTrackPublicationPtr> remote;
    for (const TrackPublicationPtr& publication : publications)
        remote.append(std::static_pointer_cast<RemoteTrackPublication>(publication));
    return remote;
}

LocalParticipant::LocalParticipant(Room* room)
    : room(room)
{
}

QList<LocalTrackPublicationPtr> LocalParticipant::localTrackPublications() const
{
    QList<LocalTrackPublicationPtr> local;
    for (const TrackPublicationPtr& publication : publications)
        local.append(std::static_pointer_cast<LocalTrackPublication>(publication));
    return local;
}

namespace {

Room& connectedRoom(const QPointer<Room>& room)
{
    if (!room || room->connectionState() != ConnectionState::Connected)
        throw RtcError(QStringLiteral("The room is not connected."));
    return *room;
}

}  // namespace

QCoro::Task<void> LocalParticipant::setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> options)
{
    connectedRoom(room);
    const auto existing = std::static_pointer_cast<LocalTrackPublication>(publicationBySource(TrackSource::Microphone));
    if (!enabled) {
        if (existing)
            room->setLocalMuted(existing, true);
        co_return;
    }
    if (existing) {
        room->setLocalMuted(existing, false);
        co_return;
    }
    const QPointer<Room> guard = room;
    const AudioCaptureOptions capture = options.value_or(AudioCaptureOptions{});
    LocalAudioTrackPtr track = co_await LocalAudioTrack::createMicrophoneTrack(capture);
    if (!guard || guard->connectionState() != ConnectionState::Connected) {
        co_await track->stop();
        throw RtcError(QStringLiteral("The room is not connected."));
    }
    guard->publishLocal(track, TrackSource::Microphone, QString(), std::nullopt);
}

QCoro::Task<void> LocalParticipant::setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> options)
{
    connectedRoom(room);
    const auto existing = std::static_pointer_cast<LocalTrackPublication>(publicationBySource(TrackSource::Camera));
    const QPointer<Room> guard = room;
    if (!enabled) {
        if (existing) {
            guard->setLocalMuted(existing, true);
            if (existing->track())
                co_await existing->track()->stop();
        }
        co_return;
    }
    if (existing) {
        auto camera = std::dynamic_pointer_cast<LocalVideoTrack>(existing->track());
        if (camera)
            co_await camera->start();
        if (guard)
            guard->setLocalMuted(existing, false);
        co_return;
    }
    const CameraCaptureOptions capture = options.value_or(CameraCaptureOptions{});
    LocalVideoTrackPtr track = co_await LocalVideoTrack::createCameraTrack(capture);
    if (!guard || guard->connectionState() != ConnectionState::Connected) {
        co_await track->stop();
        throw RtcError(QStringLiteral("The room is not connected."));
    }
    guard->publishLocal(track, TrackSource::Camera, QString(), track->dimensions());
}

QCoro::Task<LocalTrackPublicationPtr> LocalParticipant::publishVideoTrack(LocalVideoTrackPtr track,
                                                                          TrackPublishOptions options)
{
    co_return publish(track, options, track ? std::optional(track->dimensions()) : std::nullopt);
}

QCoro::Task<LocalTrackPublicationPtr> LocalParticipant::publishAudioTrack(LocalAudioTrackPtr track,
                                                                          TrackPublishOptions options)
{
    co_return publish(track, options, std::nullopt);
}

LocalTrackPublicationPtr LocalParticipant::publish(const std::shared_ptr<Track>& track, const TrackPublishOptions& options,
                                                   std::optional<QSize> dimensions)
{
    Room& connected = connectedRoom(room);
    if (!track)
        throw RtcError(QStringLiteral("There is no track to publish."));
    const TrackSource source = options.source == TrackSource::Unknown ? track->source() : options.source;
    return connected.publishLocal(track, source, options.name, dimensions);
}

QCoro::Task<void> LocalParticipant::unpublishTrack(QString trackSid, bool stopOnUnpublish)
{
    const TrackPublicationPtr published = publication(trackSid);
    if (!published)
        co_return;
    const std::shared_ptr<Track> track = published->track();
    if (room)
        room->unpublishLocal(trackSid);
    if (stopOnUnpublish && track)
        co_await track->stop();
}

QCoro::Task<void> LocalParticipant::publishData(QByteArray data, DataPublishOptions options)
{
    // Sent at once, so packets leave in call order.
    if (!connectedRoom(room).sendData(data, options.topic, options.reliable))
        throw RtcError(QStringLiteral("The data packet is too large."));
    co_return;
}

}  // namespace rtc
