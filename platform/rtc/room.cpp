/*
 * Runs one client's side of a room connection. connect opens a RoomLink, applyJoined brings the
 * participant list in line with the server's answer, and the link's signals then feed onControl,
 * onFrame and onDataPacket, which update the room and post RoomEvents to the listeners. Local
 * media goes the other way: video through a FramePacer and its encoder lane, audio packets
 * straight to the link. Control messages and media are sent only in the Connected state, and
 * linkGeneration tells a waiting openLink that its attempt has been overtaken.
 */
#include "platform/rtc/room.h"

#include "platform/rtc/devices.h"
#include "platform/rtc/frame_rate_limiter.h"
#include "platform/rtc/i420_picture.h"
#include "platform/rtc/remote_audio_track.h"
#include "platform/rtc/remote_video_track.h"
#include "platform/rtc/room_link.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/video_work_lane.h"
#include "platform/rtc/rtc_media.h"
#include "platform/system/clock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QUuid>

namespace rtc {

namespace {

// Frames are skipped while this much is still waiting to be sent: a slow link shows a
// lower frame rate rather than a growing delay.
constexpr qint64 maxPendingFrameBytes = 2 * 1024 * 1024;

const QString keyType = QStringLiteral("type");
const QString keyIdentity = QStringLiteral("identity");
const QString keySid = QStringLiteral("sid");
const QString keyTrack = QStringLiteral("track");
const QString keyMuted = QStringLiteral("muted");

// Searches by the names trackSourceName gives, so reading and writing a source share one spelling.
// A source left out of this list would arrive as Unknown.
TrackSource sourceFromName(const QString& name)
{
    for (TrackSource source : {TrackSource::Camera, TrackSource::Microphone, TrackSource::ScreenShare,
                               TrackSource::ScreenShareAudio}) {
        if (trackSourceName(source) == name)
            return source;
    }
    return TrackSource::Unknown;
}

// Works like sourceFromName: a name that matches none of the listed qualities becomes Unknown and
// is not treated as an error.
ConnectionQuality qualityFromName(const QString& name)
{
    for (ConnectionQuality quality : {ConnectionQuality::Excellent, ConnectionQuality::Good, ConnectionQuality::Poor,
                                      ConnectionQuality::Lost}) {
        if (connectionQualityName(quality) == name)
            return quality;
    }
    return ConnectionQuality::Unknown;
}

QString newTrackSid()
{
    // Id128 gives 32 hex digits without dashes; the first 16 are kept, so a sid has 19 characters.
    // It is made on this side, so publishing need not wait for the server to assign one.
    return QStringLiteral("TR_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// Writes the same keys that addRemotePublication reads. Name, width and height are left out when
// unset; the reader then sees an empty name and sizes of 0, which it takes as no size.
QJsonObject describe(const TrackPublication& publication)
{
    QJsonObject track{{keySid, publication.sid()},
                      {QStringLiteral("kind"), trackKindName(publication.kind())},
                      {QStringLiteral("source"), trackSourceName(publication.source())},
                      {keyMuted, publication.isMuted()}};
    if (!publication.name().isEmpty())
        track.insert(QStringLiteral("name"), publication.name());
    if (const auto size = publication.dimensions()) {
        track.insert(QStringLiteral("width"), size->width());
        track.insert(QStringLiteral("height"), size->height());
    }
    return track;
}

}  // namespace

// Per local video publication: which frames it sends at its frame rate, its encoder and
// the lane that runs it off the UI thread, its frame counter and the base frame the next
// frames are predicted from, and the key frames receivers asked for.
struct Room::FramePacer {
    explicit FramePacer(const LocalVideoTrack& track)
        : limiter(track.frameRate())
        , codec(rtcMedia().createVideoEncoder(
              {track.frameRate(), track.maxBitrate(), track.source() == TrackSource::ScreenShare}))
    {
        clock.start();
    }

    // A key frame is due when one was asked for, unless one went out very recently: the
    // receivers that asked will have it, or ask again.
    bool takeKeyFrameRequest()
    {
        // A request that comes too early stays set. With the last key frame at 1,000,000 us and a
        // request at 1,200,000, frames before 1,300,000 are encoded as usual, and the first one
        // admitted from then on takes the request.
        if (!keyFrameAsked || (lastKeyFrameUs && clock.nsecsElapsed() / 1000 - *lastKeyFrameUs < minKeyFrameSpacingUs))
            return false;
        keyFrameAsked = false;
        return true;
    }

    static constexpr qint64 minKeyFrameSpacingUs = 300'000;
    QElapsedTimer clock;
    FrameRateLimiter limiter;
    VideoWorkLane lane;
    // Used on the lane's codec thread only; shared with the job that runs there.
    std::shared_ptr<VideoEncoder> codec;
    qint64 sequence = 0;
    // Stays at -1 until the first layer 0 frame has been encoded; sendEncodedFrame moves it on.
    qint64 lastBase = -1;
    bool keyFrameAsked = false;
    // Set for each key frame that comes out of the encoder, asked for or not, so the spacing
    // counts from the latest one of either sort.
    std::optional<qint64> lastKeyFrameUs;
};

std::shared_ptr<Room> Room::create(Options options)
{
    return makeShared(new Room(options));
}

Room::Room(Options options)
    : options(options)
    // The playout lives on the audio thread and goes there too.
    , playout(nullptr, [](VoiceOutput* gone) { gone->deleteLater(); })
{
    // The playout is null until the first connection prepares it, and a device change before that
    // has nothing to refresh. Passing this as context ends the connection together with the room.
    QObject::connect(&MediaDevices::instance(), &MediaDevices::outputsChanged, this, [this] {
        if (playout)
            playout->refreshDevice();
    });
}

Room::~Room() = default;

// Gives null for an unknown identity, which callers use to ignore messages about people who have
// left. addRemote refuses empty identities, so a message without one finds nobody.
RemoteParticipantPtr Room::remoteParticipant(const QString& identity) const
{
    for (const RemoteParticipantPtr& remote : remotes) {
        if (remote->identity() == identity)
            return remote;
    }
    return nullptr;
}

std::shared_ptr<RoomListener> Room::createListener()
{
    auto listener = makeShared(new RoomListener());
    // The room holds listeners weakly, so their owners decide how long they live. Dead entries are
    // swept out when the next listener is created; until then emitEvent may meet them, which is
    // why it locks each one.
    listeners.removeIf([](const std::weak_ptr<RoomListener>& held) { return held.expired(); });
    listeners.append(listener);
    return listener;
}

// Callers set the state before they emit the matching event, so a listener that looks at the room
// while handling the event finds the new state. Setting the same state again emits nothing.
void Room::setState(ConnectionState next)
{
    if (state == next)
        return;
    state = next;
    emit changed();
}

void Room::emitEvent(const RoomEvent& event)
{
    for (const std::weak_ptr<RoomListener>& held : std::as_const(listeners)) {
        if (const auto listener = held.lock())
            listener->post(event);
    }
    // Messages pass through the room without changing it; a screen redrawn on `changed`
    // must not redraw for every data packet.
    if (event.kind != RoomEventKind::DataReceived && event.kind != RoomEventKind::TranscriptionReceived)
        emit changed();
}

// The strings are taken by value because the coroutine can go on after the caller's own strings
// are gone. Bad input and a wrong state are reported as RtcError before anything in the room
// changes.
QCoro::Task<void> Room::connect(QString url, QString accessToken)
{
    if (disposed)
        throw RtcError(QStringLiteral("The room was disposed."));
    if (state != ConnectionState::Disconnected)
        throw RtcError(QStringLiteral("The room is already connected or connecting."));
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QStringLiteral("ws") && address.scheme() != QStringLiteral("wss")))
        throw RtcError(QStringLiteral("The room server address is not valid."));
    serverUrl = url;
    token = accessToken;
    // Set before the first co_await, so a second connect call made while this one waits finds the
    // state taken and throws. preparePlayout also expects Connecting after its own wait.
    setState(ConnectionState::Connecting);
    const QPointer<Room> self(this);
    try {
        co_await preparePlayout();
        co_await openLink();
    } catch (const RtcError&) {
        if (self && state == ConnectionState::Connecting)
            setState(ConnectionState::Disconnected);
        throw;
    }
    // The room may be destroyed while this coroutine is suspended, so self is tested before any
    // member is touched again.
    if (!self)
        co_return;
    setState(ConnectionState::Connected);
    emitEvent({.kind = RoomEventKind::Connected});
}

// Comes before openLink because applyJoined may already add audio streams to the playout. The
// playout is kept for later connections, and then this returns without waiting.
QCoro::Task<void> Room::preparePlayout()
{
    if (playout)
        co_return;
    // A lesson joined before the room's media has loaded waits for it here.
    const QPointer<Room> self(this);
    const RtcMedia* media = co_await loadRtcMedia();
    // While the media loaded, the room may have gone or the connection may have been ended.
    // Throwing here keeps connect from going on to open a link.
    if (!self || state != ConnectionState::Connecting)
        throw RtcError(QStringLiteral("The connection was abandoned."));
    playout.reset(media->createVoiceOutput(options.playAudio));
}

QCoro::Task<void> Room::openLink()
{
    // Each attempt takes a new number, and onLinkLost and endConnection raise it too. If
    // generation 4 waits and the connection is ended, the counter is 5 when it wakes, and it
    // throws instead of using a link that is no longer its own.
    const quint64 generation = ++linkGeneration;
    link = std::make_unique<RoomLink>(QUrl(serverUrl), token, options.connectTimeout, options.pingInterval);
    RoomLink* opening = link.get();
    const QPointer<Room> self(this);
    opening->open();
    const auto [ok, reason, joined] = co_await qCoro(opening, &RoomLink::joinFinished);
    if (!self || generation != linkGeneration)
        throw RtcError(QStringLiteral("The connection was abandoned."));
    if (!ok) {
        link.reset();
        throw RtcError(reason);
    }
    QObject::connect(opening, &RoomLink::control, this, &Room::onControl);
    QObject::connect(opening, &RoomLink::frame, this, &Room::onFrame);
    QObject::connect(opening, &RoomLink::dataPacket, this, &Room::onDataPacket);
    // A close for a duplicate identity is final and ends the connection. Any other loss goes to
    // onLinkLost, which tries to reconnect.
    QObject::connect(opening, &RoomLink::lost, this, [this](const QString& why) {
        if (why == QString::fromLatin1(protocol::closeReasonDuplicateIdentity))
            endConnection(DisconnectReason::DuplicateIdentity);
        else
            onLinkLost();
    });
    QObject::connect(opening, &RoomLink::roundTrip, this, [this](double seconds) {
        rtt = seconds;
        // The tracks are gathered first and held by shared pointers, so a listener that adds or
        // removes publications while reportStats runs cannot upset the loop or destroy a track
        // still to be visited.
        QList<std::shared_ptr<Track>> tracks;
        if (local) {
            for (const TrackPublicationPtr& publication : local->trackPublications())
                tracks.append(publication->track());
        }
        for (const RemoteParticipantPtr& remote : std::as_const(remotes)) {
            for (const TrackPublicationPtr& publication : remote->trackPublications())
                tracks.append(publication->track());
        }
        for (const std::shared_ptr<Track>& track : tracks) {
            if (track)
                track->reportStats(rtt);
        }
    });
    applyJoined(joined);
}

// Adds the participants the message names and the room lacks, then removes those it does not name.
// With A and B known and a message listing B and C, C is added, A is removed and B is skipped.
void Room::applyJoined(const QJsonObject& message)
{
    // The local participant outlives the link, so having one marks a later join. On the first join
    // the people already present raise no ParticipantConnected event, though their tracks still
    // raise TrackPublished and TrackSubscribed.
    const bool rejoin = local != nullptr;
    roomName = message.value(QStringLiteral("room")).toString();
    const QJsonObject me = message.value(QStringLiteral("participant")).toObject();
    // Made once and afterwards only refilled, so pointers to it and its publications stay good
    // across a reconnect.
    if (!local)
        local = std::make_shared<LocalParticipant>(this);
    local->id = me.value(keyIdentity).toString();
    local->displayName = me.value(QStringLiteral("name")).toString();
    local->meta = me.value(QStringLiteral("metadata")).toString();

    QStringList present;
    for (const QJsonValue& value : message.value(QStringLiteral("participants")).toArray()) {
        const QJsonObject participant = value.toObject();
        const QString identity = participant.value(keyIdentity).toString();
        present.append(identity);
        if (!remoteParticipant(identity))
            addRemote(participant, rejoin);
    }
    // Walks a copy of the list, because removeRemote takes entries out of remotes itself.
    for (const RemoteParticipantPtr& remote : QList(remotes)) {
        if (!present.contains(remote->identity()))
            removeRemote(remote->identity());
    }
    if (rejoin)
        announceLocalPublications();
    emit changed();
}

void Room::addRemote(const QJsonObject& description, bool announce)
{
    auto remote = std::make_shared<RemoteParticipant>();
    remote->id = description.value(keyIdentity).toString();
    remote->displayName = description.value(QStringLiteral("name")).toString();
    remote->meta = description.value(QStringLiteral("metadata")).toString();
    remote->quality = qualityFromName(description.value(QStringLiteral("quality")).toString());
    // An empty identity could not be looked up later, and a repeated one would put the same person
    // in the list twice; both are dropped without an event.
    if (remote->id.isEmpty() || remoteParticipant(remote->id))
        return;
    // Appended before any event goes out, so that a listener can already find the participant by
    // identity. The tracks follow last, each with its own events.
    remotes.append(remote);
    if (announce)
        emitEvent({.kind = RoomEventKind::ParticipantConnected, .participant = remote});
    for (const QJsonValue& track : description.value(QStringLiteral("tracks")).toArray())
        addRemotePublication(remote, track.toObject(), announce);
}

void Room::removeRemote(const QString& identity)
{
    const RemoteParticipantPtr remote = remoteParticipant(identity);
    if (!remote)
        return;
    // Publications go first, while the participant is still listed: removeRemotePublication finds
    // the owner by identity, and with the owner already gone it would return without stopping the
    // track or its stream.
    for (const TrackPublicationPtr& publication : remote->trackPublications())
        removeRemotePublication(identity, publication->sid());
    remotes.removeOne(remote);
    emitEvent({.kind = RoomEventKind::ParticipantDisconnected, .participant = remote});
}

// Listeners get two events: TrackPublished while the publication has no media yet, then
// TrackSubscribed once its track is attached. A sid that is empty or already known to this owner
// is ignored.
void Room::addRemotePublication(const RemoteParticipantPtr& owner, const QJsonObject& track, bool announce)
{
    const QString sid = track.value(keySid).toString();
    if (sid.isEmpty() || owner->publication(sid))
        return;
    auto publication = std::make_shared<RemoteTrackPublication>();
    publication->trackSid = sid;
    publication->trackName = track.value(QStringLiteral("name")).toString();
    // Whatever is not exactly audio is taken as video, a missing kind included.
    publication->trackKind = track.value(QStringLiteral("kind")).toString() == QStringLiteral("audio") ? TrackKind::Audio
                                                                                                       : TrackKind::Video;
    publication->trackSource = sourceFromName(track.value(QStringLiteral("source")).toString());
    publication->muted = track.value(keyMuted).toBool();
    const int width = track.value(QStringLiteral("width")).toInt();
    const int height = track.value(QStringLiteral("height")).toInt();
    if (width > 0 && height > 0)
        publication->size = QSize(width, height);
    owner->publications.append(publication);
    emitEvent({.kind = RoomEventKind::TrackPublished, .participant = owner, .publication = publication, .trackSid = sid});
    Q_UNUSED(announce)
    // Everything is subscribed at once: the hub relays every track to every member.
    std::shared_ptr<Track> received;
    if (publication->trackKind == TrackKind::Video) {
        auto video = makeShared(new RemoteVideoTrack(publication->trackSource));
        // The handler holds copies of identity and sid and no pointers, so it keeps neither the
        // participant nor the publication alive.
        QObject::connect(video.get(), &RemoteVideoTrack::keyFrameNeeded, this, [this, identity = owner->identity(), sid] {
            if (link && state == ConnectionState::Connected)
                sendControl({{keyType, QStringLiteral("keyFrameRequest")}, {keyIdentity, identity}, {keySid, sid}});
        });
        received = video;
    } else {
        received = makeShared(new RemoteAudioTrack(publication->trackSource));
        // The stream is known by the publication's sid. onFrame delivers packets under the same
        // sid, and releaseRemoteTrack removes it again.
        playout->addStream(sid);
    }
    received->trackSid = sid;
    publication->media = received;
    emitEvent({.kind = RoomEventKind::TrackSubscribed, .participant = owner, .publication = publication,
               .trackSid = sid});
}

// Shared by the removal of one publication and by endConnection. It leaves the publication's media
// pointer in place; removeRemotePublication clears that itself after this call.
void Room::releaseRemoteTrack(const TrackPublicationPtr& publication)
{
    const std::shared_ptr<Track> track = publication->track();
    if (!track)
        return;
    track->stop();
    if (track->kind() == TrackKind::Audio)
        playout->removeStream(publication->sid());
}

void Room::removeRemotePublication(const QString& identity, const QString& sid)
{
    const RemoteParticipantPtr owner = remoteParticipant(identity);
    const TrackPublicationPtr publication = owner ? owner->publication(sid) : nullptr;
    if (!publication)
        return;
    if (const std::shared_ptr<Track> track = publication->track()) {
        // Sent while the track is still attached and running, so a listener can let go of it in an
        // orderly way. Only then is it stopped and detached, and TrackUnpublished follows once the
        // publication has left the list.
        emitEvent({.kind = RoomEventKind::TrackUnsubscribed, .participant = owner, .publication = publication,
                   .trackSid = sid});
        releaseRemoteTrack(publication);
        publication->media.reset();
    }
    owner->publications.removeOne(publication);
    emitEvent({.kind = RoomEventKind::TrackUnpublished, .participant = owner, .publication = publication, .trackSid = sid});
}

void Room::setRemoteMuted(const QString& identity, const QString& sid, bool muted)
{
    const RemoteParticipantPtr owner = remoteParticipant(identity);
    const TrackPublicationPtr publication = owner ? owner->publication(sid) : nullptr;
    // A repeated mute or unmute raises no event. Past this check only the flag changes and the
    // event is sent; the track itself is not touched.
    if (!publication || publication->muted == muted)
        return;
    publication->muted = muted;
    emitEvent({.kind = muted ? RoomEventKind::TrackMuted : RoomEventKind::TrackUnmuted, .participant = owner,
               .publication = publication, .trackSid = sid});
}

// Sorts server messages by type. Missing fields read as empty strings or false, so a message
// naming an unknown participant or track mostly ends in a lookup that finds nothing, and an
// unknown type is ignored.
void Room::onControl(const QJsonObject& message)
{
    const QString type = message.value(keyType).toString();
    const QString identity = message.value(keyIdentity).toString();
    if (type == QStringLiteral("participantConnected")) {
        addRemote(message.value(QStringLiteral("participant")).toObject(), true);
    } else if (type == QStringLiteral("participantDisconnected")) {
        removeRemote(identity);
    } else if (type == QStringLiteral("participantMetadata")) {
        if (const RemoteParticipantPtr remote = remoteParticipant(identity)) {
            remote->meta = message.value(QStringLiteral("metadata")).toString();
            emitEvent({.kind = RoomEventKind::ParticipantMetadataUpdated, .participant = remote, .text = remote->meta});
        }
    } else if (type == QStringLiteral("trackPublished")) {
        if (const RemoteParticipantPtr remote = remoteParticipant(identity))
            addRemotePublication(remote, message.value(keyTrack).toObject(), true);
    } else if (type == QStringLiteral("trackUnpublished")) {
        removeRemotePublication(identity, message.value(keySid).toString());
    } else if (type == QStringLiteral("trackMuted")) {
        setRemoteMuted(identity, message.value(keySid).toString(), message.value(keyMuted).toBool());
    } else if (type == QStringLiteral("connectionQuality")) {
        for (const QJsonValue& value : message.value(QStringLiteral("updates")).toArray()) {
            const QJsonObject update = value.toObject();
            const QString who = update.value(keyIdentity).toString();
            ParticipantPtr participant = remoteParticipant(who);
            // The server may also report on this client, who is not in remotes, so the local
            // participant is tried second.
            if (!participant && local && local->identity() == who)
                participant = local;
            if (!participant)
                continue;
            participant->quality = qualityFromName(update.value(QStringLiteral("quality")).toString());
            emitEvent({.kind = RoomEventKind::ParticipantConnectionQualityUpdated, .participant = participant,
                       .quality = participant->quality});
        }
    } else if (type == QStringLiteral("activeSpeakers")) {
        // The event carries the complete list of speakers. Unknown identities are left out, and an
        // empty list still raises the event, so listeners can clear the speakers they showed
        // before.
        RoomEvent event{.kind = RoomEventKind::ActiveSpeakersChanged};
        for (const QJsonValue& value : message.value(QStringLiteral("speakers")).toArray()) {
            const QString who = value.toString();
            if (local && local->identity() == who)
                event.speakers.append(local);
            else if (const RemoteParticipantPtr remote = remoteParticipant(who))
                event.speakers.append(remote);
        }
        emitEvent(event);
    } else if (type == QStringLiteral("keyFrameRequest")) {
        askForKeyFrame(message.value(keySid).toString());
    } else if (type == QStringLiteral("frameReceived")) {
        // A missing or non-numeric seq becomes -1, which frameReceived turns away as negative.
        frameReceived(message.value(keySid).toString(), message.value(QStringLiteral("seq")).toDouble(-1));
    } else if (type == QStringLiteral("error")) {
        // Cut to 200 characters, so the server cannot fill the log with one message.
        qWarning("The room server refused a message: %s",
                 qPrintable(message.value(QStringLiteral("message")).toString().left(200)));
    }
}

void Room::onFrame(const QByteArray& message)
{
    const std::optional<protocol::FrameMessage> frame = protocol::decodeFrame(message);
    if (!frame)
        return;
    // Each lookup passes null on to the next, and a dynamic cast of null is null again. A frame
    // for a participant or track already removed therefore matches neither branch and is dropped.
    const RemoteParticipantPtr owner = remoteParticipant(frame->header.value(keyIdentity).toString());
    const TrackPublicationPtr publication = owner ? owner->publication(frame->header.value(keySid).toString()) : nullptr;
    const std::shared_ptr<Track> track = publication ? publication->track() : nullptr;
    if (const auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(track)) {
        if (const std::optional<protocol::VideoPacket> packet = protocol::videoPacketOf(*frame))
            video->receiveFrame(*packet);
    } else if (const auto audio = std::dynamic_pointer_cast<RemoteAudioTrack>(track)) {
        const std::optional<protocol::AudioPacket> packet = protocol::audioPacketOf(*frame);
        // receivePacket does the counting and must run for each decoded packet; its answer then
        // decides whether the packet is played.
        if (packet && audio->receivePacket(*packet))
            playout->receive(publication->sid(), *packet);
    }
}

void Room::onDataPacket(const QByteArray& message)
{
    std::optional<protocol::DataPacket> packet = protocol::decodeDataPacket(message);
    if (!packet)
        return;
    // In a received packet roomOrSender holds the sender, while sendData puts the room name in
    // that field. An unknown sender gives an event with a null participant, not a dropped message.
    RoomEvent event{.kind = RoomEventKind::DataReceived, .participant = remoteParticipant(packet->roomOrSender),
                    .data = std::move(packet->payload)};
    if (!packet->topic.isEmpty())
        event.topic = std::move(packet->topic);
    emitEvent(event);
}

void Room::onLinkLost()
{
    // While connecting or reconnecting, a failure reaches openLink through joinFinished, so only
    // the loss of an established link is handled here.
    if (state != ConnectionState::Connected)
        return;
    ++linkGeneration;
    link.release()->deleteLater();  // we are inside one of its signals
    setState(ConnectionState::Reconnecting);
    emitEvent({.kind = RoomEventKind::Reconnecting});
    // Nobody awaits this task; it runs on by itself. An exception leaving it would go unnoticed,
    // which is why reconnect catches everything inside.
    reconnect();
}

QCoro::Task<void> Room::reconnect()
{
    const QPointer<Room> self(this);
    try {
        // The delay comes before each attempt, the first included: 3 attempts with a delay of 2 s
        // mean at least 6 s before giving up. With 0 attempts the connection ends at once.
        for (int attempt = 0; attempt < options.reconnectAttempts; ++attempt) {
            QTimer delay;
            delay.setSingleShot(true);
            delay.start(options.reconnectDelay);
            co_await delay;
            // The room may have been destroyed or disconnected during the wait. self is tested
            // first, since reading state needs a living room.
            if (!self || state != ConnectionState::Reconnecting)
                co_return;
            try {
                co_await openLink();
            } catch (const RtcError&) {
                // openLink also throws when the attempt was abandoned. This check tells that case,
                // which ends the loop, from an ordinary failure, which goes on to the next
                // attempt.
                if (!self || state != ConnectionState::Reconnecting)
                    co_return;
                continue;
            }
            if (!self || state != ConnectionState::Reconnecting)
                co_return;
            setState(ConnectionState::Connected);
            emitEvent({.kind = RoomEventKind::Reconnected});
            co_return;
        }
        if (self && state == ConnectionState::Reconnecting)
            endConnection(DisconnectReason::Unknown);
    } catch (...) {
        qWarning("Reconnecting to the room failed unexpectedly.");
    }
}

void Room::announceLocalPublications()
{
    if (!local)
        return;
    for (const LocalTrackPublicationPtr& publication : local->localTrackPublications())
        sendPublication(publication);
}

void Room::sendPublication(const LocalTrackPublicationPtr& publication)
{
    sendControl({{keyType, QStringLiteral("publish")}, {keyTrack, describe(*publication)}});
}

// Outside the Connected state the message is dropped; nothing is queued for later.
void Room::sendControl(const QJsonObject& message)
{
    if (link && state == ConnectionState::Connected)
        link->send(message);
}

// The common end for a disconnect by the user, a duplicate identity and used-up reconnect
// attempts. A second call finds the state Disconnected and returns, so listeners get one
// Disconnected event per connection.
void Room::endConnection(DisconnectReason reason)
{
    if (state == ConnectionState::Disconnected)
        return;
    // Makes an openLink that is still waiting throw when it wakes, so it cannot bring the ended
    // connection back.
    ++linkGeneration;
    if (link) {
        link->close();
        // deleteLater and not a plain delete, because this can run inside the link's own lost
        // signal.
        link.release()->deleteLater();
    }
    // Remote tracks are stopped without events of their own; the single Disconnected event stands
    // for them all. Local publications are left alone and remain in the local participant.
    for (const RemoteParticipantPtr& remote : std::as_const(remotes)) {
        for (const TrackPublicationPtr& publication : remote->trackPublications())
            releaseRemoteTrack(publication);
    }
    remotes.clear();
    setState(ConnectionState::Disconnected);
    emitEvent({.kind = RoomEventKind::Disconnected, .reason = reason});
}

// Never suspends: all the work is done by the time the call returns, and the task is already
// finished.
QCoro::Task<void> Room::disconnect()
{
    endConnection(DisconnectReason::ClientInitiated);
    co_return;
}

QCoro::Task<void> Room::dispose()
{
    if (disposed)
        co_return;
    // Set before the wait, so a second dispose returns at once and connect refuses from here on.
    disposed = true;
    const QPointer<Room> self(this);
    co_await disconnect();
    // A listener may let go of the room while it handles the Disconnected event, so the room is
    // checked before its members are used.
    if (!self)
        co_return;
    if (local) {
        for (const TrackPublicationPtr& publication : local->trackPublications()) {
            if (publication->track())
                publication->track()->stop();
        }
        local->publications.clear();
    }
    // Listeners are disposed last, so that they still receive the Disconnected event sent above.
    for (const std::weak_ptr<RoomListener>& held : std::as_const(listeners)) {
        if (const auto listener = held.lock())
            listener->dispose();
    }
    listeners.clear();
}

// Needs a track and the local participant, which exists from the first join on. The new sid is
// given to both the publication and the track, and links the frames, mutes and requests that
// follow to this publication.
LocalTrackPublicationPtr Room::publishLocal(std::shared_ptr<Track> track, TrackSource source, QString name,
                                            std::optional<QSize> dimensions)
{
    auto publication = std::make_shared<LocalTrackPublication>();
    publication->trackSid = newTrackSid();
    publication->trackName = std::move(name);
    publication->trackKind = track->kind();
    publication->trackSource = source;
    publication->size = dimensions;
    publication->media = track;
    track->trackSid = publication->trackSid;
    local->publications.append(publication);
    // Sent before the track is watched, so the publish message goes to the link ahead of the first
    // frame or packet that carries its sid.
    sendPublication(publication);
    if (track->kind() == TrackKind::Video)
        watchLocalVideo(publication);
    else
        watchLocalAudio(publication);
    emitEvent({.kind = RoomEventKind::LocalTrackPublished, .participant = local, .publication = publication,
               .trackSid = publication->trackSid});
    return publication;
}

void Room::watchLocalVideo(const LocalTrackPublicationPtr& publication)
{
    const auto track = std::dynamic_pointer_cast<LocalVideoTrack>(publication->track());
    if (!track)
        return;
    // The publication holds the track, and the track's connection holds the handler below. A
    // strong pointer here would close that circle, and none of the three would be freed.
    const std::weak_ptr<LocalTrackPublication> watched = publication;
    auto pacer = std::make_shared<FramePacer>(*track);
    // Its frames are counted afresh: a new publication numbers them from the start.
    track->roundTrips = {};
    // The map keeps only a weak pointer for looking up by sid. The handler below owns the pacer,
    // so cutting the track's connection lets the pacer and its lane go.
    videoPacers.insert(publication->sid(), pacer);
    QObject::connect(track.get(), &VideoTrack::frameChanged, this, [this, watched, pacer](const QImage& frame) {
        const auto publication = watched.lock();
        if (!publication || publication->isMuted() || !link || state != ConnectionState::Connected)
            return;
        // A frame the link or the encoder cannot take now must not use up its slot.
        if (link->pendingBytes() > maxPendingFrameBytes || pacer->lane.isBusy())
            return;
        if (!pacer->limiter.admit(pacer->clock.nsecsElapsed() / 1000))
            return;
        const QSize size = publication->dimensions().value_or(QSize());
        // Taken after all the reasons to skip a frame: taking the request clears it, and a frame
        // skipped later would lose it.
        const bool keyFrame = pacer->takeKeyFrameRequest();
        // The pacer owns the lane that calls back: hold it weakly, or neither would ever go.
        const std::weak_ptr<FramePacer> paced = pacer;
        // The job converts and encodes on the lane with its own copies and its own share of the
        // encoder. An empty result means no frame came out, and then no sequence number is used
        // up.
        pacer->lane.offer<std::optional<EncodedVideoFrame>>(
            [frame, size, keyFrame, codec = pacer->codec] { return codec->encode(toI420(frame, size), keyFrame); },
            [this, watched, paced](std::optional<EncodedVideoFrame> encoded) {
                const auto held = paced.lock();
                if (held && encoded)
                    sendEncodedFrame(watched.lock(), *held, *encoded);
            });
    });
}

void Room::sendEncodedFrame(const LocalTrackPublicationPtr& publication, FramePacer& pacer,
                            const EncodedVideoFrame& encoded)
{
    // The frame is counted even when it is not sent: the next frames are predicted from it,
    // and receivers must see that they lack it.
    protocol::VideoPacket packet{pacer.sequence++, platform::clock().now().toMSecsSinceEpoch(), encoded.keyFrame,
                                 encoded.layer, encoded.keyFrame ? -1 : pacer.lastBase, encoded.data};
    if (encoded.keyFrame)
        pacer.lastKeyFrameUs = pacer.clock.nsecsElapsed() / 1000;
    if (encoded.layer == 0)
        pacer.lastBase = packet.sequence;
    // Encoding took a while: the publication may have been muted or the link lost since.
    if (!publication || publication->isMuted() || !link || state != ConnectionState::Connected)
        return;
    const QByteArray message = protocol::encodeVideoPacket(publication->sid(), packet);
    // The frame has its number already. If it was a base frame, the next one refers to a frame the
    // receivers never got; RemoteVideoTrack notices that and asks for a key frame.
    if (message.size() > protocol::maxFrameBytes)
        return;
    link->sendBinary(message);
    // Noted only for frames really handed to the link; frameReceived later matches the receiver's
    // answer by this sequence number.
    if (const auto track = std::dynamic_pointer_cast<LocalVideoTrack>(publication->track()))
        track->roundTrips.sent(packet.sequence, encoded.layer, pacer.clock.nsecsElapsed() / 1000);
}

// Only raises a flag that the next admitted frame looks at, so several requests in a row lead to
// one key frame. An unknown sid gives an empty pointer and does nothing.
void Room::askForKeyFrame(const QString& sid)
{
    if (const std::shared_ptr<FramePacer> pacer = videoPacers.value(sid).lock())
        pacer->keyFrameAsked = true;
}

void Room::frameReceived(const QString& sid, double sequence)
{
    const std::shared_ptr<FramePacer> pacer = videoPacers.value(sid).lock();
    const TrackPublicationPtr publication = local ? local->publication(sid) : nullptr;
    const auto track = publication ? std::dynamic_pointer_cast<LocalVideoTrack>(publication->track()) : nullptr;
    // Frame numbers are whole numbers below 2^53; anything else names no frame of ours.
    if (pacer && track && sequence >= 0 && sequence < 9007199254740992.0)
        track->roundTrips.acknowledged(qint64(sequence), pacer->clock.nsecsElapsed() / 1000);
}

void Room::watchLocalAudio(const LocalTrackPublicationPtr& publication)
{
    const auto track = std::dynamic_pointer_cast<LocalAudioTrack>(publication->track());
    if (!track)
        return;
    const std::weak_ptr<LocalTrackPublication> watched = publication;
    // Connected before setSending below, so the first encoded packet already has a receiver. The
    // publication is held weakly for the same reason as in watchLocalVideo.
    QObject::connect(track.get(), &LocalAudioTrack::packetEncoded, this,
                     [this, watched](const protocol::AudioPacket& packet) { sendAudioPacket(watched.lock(), packet); });
    playout->attachCapture(track->voiceCapture());
    track->setSending(!publication->isMuted());
}

// Audio goes straight to the link, without the pacing and the pendingBytes check that video frames
// pass through. publication is null when it was dropped before the packet arrived.
void Room::sendAudioPacket(const LocalTrackPublicationPtr& publication, const protocol::AudioPacket& packet)
{
    // A packet encoded just before a mute is not sent: muting stops the sound at once.
    if (!publication || publication->isMuted() || !link || state != ConnectionState::Connected)
        return;
    link->sendBinary(protocol::encodeAudioPacket(publication->sid(), packet));
}

// Undoes publishLocal for one sid; an unknown sid does nothing. The track itself is not stopped
// here and stays with whoever else holds it.
void Room::unpublishLocal(const QString& sid)
{
    const TrackPublicationPtr publication = local ? local->publication(sid) : nullptr;
    if (!publication)
        return;
    local->publications.removeOne(publication);
    videoPacers.remove(sid);
    if (const auto track = publication->track()) {
        // Removes all connections from the track to this room. For video that also frees the
        // handler holding the pacer; for audio no further packet reaches sendAudioPacket.
        QObject::disconnect(track.get(), nullptr, this, nullptr);
        if (const auto microphone = std::dynamic_pointer_cast<LocalAudioTrack>(track)) {
            microphone->setSending(false);
            playout->detachCapture(microphone->voiceCapture());
        }
    }
    sendControl({{keyType, QStringLiteral("unpublish")}, {keySid, sid}});
    emitEvent({.kind = RoomEventKind::LocalTrackUnpublished, .participant = local, .publication = publication,
               .trackSid = sid});
}

// A microphone is told to stop sending, while a video track needs no call because its frame
// handler checks isMuted for each frame. Setting the same value again sends no message and raises
// no event.
void Room::setLocalMuted(const LocalTrackPublicationPtr& publication, bool muted)
{
    if (publication->muted == muted)
        return;
    publication->muted = muted;
    if (const auto microphone = std::dynamic_pointer_cast<LocalAudioTrack>(publication->track()))
        microphone->setSending(!muted);
    sendControl({{keyType, QStringLiteral("mute")}, {keySid, publication->sid()}, {keyMuted, muted}});
    emitEvent({.kind = muted ? RoomEventKind::TrackMuted : RoomEventKind::TrackUnmuted, .participant = local,
               .publication = publication, .trackSid = publication->sid()});
}

bool Room::sendData(const QByteArray& data, const QString& topic, bool reliable)
{
    const QByteArray packet = protocol::encodeDataPacket({roomName, topic, reliable, data});
    // Measured after encoding, since the room name and topic count towards the limit as well as
    // the data. False means nothing was sent; true means the packet was handed to the link, not
    // that it arrived.
    if (packet.size() > protocol::maxDataPacketBytes)
        return false;
    link->sendBinary(packet);
    return true;
}

}  // namespace rtc
