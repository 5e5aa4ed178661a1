#include "localservice/room_hub.h"

#include "localservice/local_service.h"
#include "localservice/token_bucket.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/signs_of_life.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <deque>

namespace localservice {

namespace protocol = rtc::protocol;

namespace {

const QString keyType = QStringLiteral("type");
const QString keyIdentity = QStringLiteral("identity");
const QString keySid = QStringLiteral("sid");
const QString keyMuted = QStringLiteral("muted");

constexpr qsizetype maxTopicLength = 256;
constexpr qsizetype maxTrackNameLength = 128;
constexpr int maxDimension = 8192;
// A participant publishes a microphone, a camera, and a screen with its sound; the rest
// leaves room for devices switched while the old track is still going. Every publish
// checks the room's tracks, so their number is what a publish costs.
constexpr qsizetype maxTracksPerPeer = 16;
// Louder than this counts as speaking.
constexpr double speakingLevel = 0.05;
// Audio packets relayed per peer and second: a microphone makes 50, a screen's sound as
// many again. Beyond that a peer floods, and its extra packets are dropped unanswered
// before they reach anyone's queue.
constexpr int maxAudioPacketsPerSecond = 150;

const QStringList trackSources{QStringLiteral("camera"), QStringLiteral("microphone"), QStringLiteral("screenShareVideo"),
                               QStringLiteral("screenShareAudio"), QStringLiteral("unknown")};

QString qualityOf(quint64 roundTripMs)
{
    if (roundTripMs < 150)
        return QStringLiteral("excellent");
    if (roundTripMs < 400)
        return QStringLiteral("good");
    return QStringLiteral("poor");
}

// What a message counts against its sender's fair rate.
qint64 sizeOf(const std::variant<QString, QByteArray>& message)
{
    return std::visit([](const auto& content) { return qint64(content.size()); }, message);
}

int dimension(const QJsonValue& value)
{
    const double number = value.toDouble();
    return std::isfinite(number) && number > 0 && number <= maxDimension ? int(number) : 0;
}

}  // namespace

struct RoomHub::Peer {
    explicit Peer(const Options& options) : budget(options.senderRate, options.senderBurst) {}

    std::unique_ptr<QWebSocket, void (*)(QWebSocket*)> socket{nullptr, [](QWebSocket* gone) { gone->deleteLater(); }};
    std::optional<PeerSendQueue> queue;
    // Left the hub; kept (and ignored) until the event that made it leave is over.
    bool gone = false;
    std::optional<RoomGrant> grant;
    QTimer joinTimer;
    QList<QJsonObject> tracks;
    // Its messages over the fair rate, in order, and the timer that lets them go.
    TokenBucket budget;
    std::deque<Incoming> held;
    qint64 heldBytes = 0;
    QTimer release;
    // Payloads of the pings it has not answered yet; other pongs prove nothing.
    QList<QByteArray> unansweredPings;
    int missedPongs = 0;
    double level = 0;
    QElapsedTimer audioSecond;
    int audioPacketsThisSecond = 0;
    QString quality = QStringLiteral("excellent");

    bool owns(const QString& sid) const { return track(sid) != nullptr; }
    QJsonObject* track(const QString& sid)
    {
        for (QJsonObject& published : tracks) {
            if (published.value(keySid).toString() == sid)
                return &published;
        }
        return nullptr;
    }
    const QJsonObject* track(const QString& sid) const { return const_cast<Peer*>(this)->track(sid); }
    bool admitAudioPacket()
    {
        if (!audioSecond.isValid() || audioSecond.elapsed() >= 1000) {
            audioSecond.start();
            audioPacketsThisSecond = 0;
        }
        return ++audioPacketsThisSecond <= maxAudioPacketsPerSecond;
    }
};

RoomHub::RoomHub(const RoomTokens& tokens, Options options, QObject* parent)
    : QObject(parent)
    , tokens(tokens)
    , options(options)
{
    pings.setInterval(options.pingInterval);
    QObject::connect(&pings, &QTimer::timeout, this, &RoomHub::probePeers);
    pings.start();
}

RoomHub::~RoomHub()
{
    for (Peer* peer : std::as_const(peers)) {
        peer->socket->disconnect(this);
        peer->socket->abort();
        delete peer;
    }
    qDeleteAll(departed);
}

void RoomHub::accept(std::unique_ptr<QWebSocket> socket)
{
    // Connections that have not joined yet cost the hub without any token having been
    // checked: however many addresses they come from, only so many may wait at once.
    const auto waiting = std::count_if(peers.cbegin(), peers.cend(), [](const Peer* peer) { return !peer->grant; });
    if (waiting >= options.maxWaitingPeers) {
        socket->abort();
        return;
    }
    auto* peer = new Peer(options);
    peer->socket.reset(socket.release());
    peer->queue.emplace(*peer->socket, options.sendQueue);
    peers.append(peer);
    QWebSocket* ws = peer->socket.get();
    ws->setParent(nullptr);
    ws->setMaxAllowedIncomingMessageSize(quint64(protocol::maxFrameBytes));
    QObject::connect(ws, &QWebSocket::textMessageReceived, this, [this, peer](const QString& text) { onText(peer, text); });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, this,
                     [this, peer](const QByteArray& message) { onBinary(peer, message); });
    rtc::watchSignsOfLife(
        *ws, this, [peer] { peer->missedPongs = 0; },
        [this, peer](quint64 elapsedMs, const QByteArray& payload) { return answersPing(peer, elapsedMs, payload); });
    QObject::connect(ws, &QWebSocket::bytesWritten, this, [peer] { peer->queue->drain(); });
    QObject::connect(ws, &QWebSocket::disconnected, this, [this, peer] { leave(peer); });
    peer->release.setSingleShot(true);
    QObject::connect(&peer->release, &QTimer::timeout, this, [this, peer] { releaseHeld(peer); });
    peer->joinTimer.setSingleShot(true);
    QObject::connect(&peer->joinTimer, &QTimer::timeout, this,
                     [this, peer] { close(peer, protocol::closeReasonJoinExpected); });
    peer->joinTimer.start(options.joinTimeout);
}

QStringList RoomHub::members(const QString& room) const
{
    QStringList identities;
    for (const Peer* peer : peers) {
        if (peer->grant && peer->grant->room == room)
            identities.append(peer->grant->identity);
    }
    return identities;
}

void RoomHub::onText(Peer* peer, const QString& text)
{
    if (!peer->gone)
        receive(peer, text);
}

void RoomHub::receive(Peer* peer, Incoming message)
{
    const qint64 size = sizeOf(message);
    if (peer->grant && (!peer->held.empty() || !peer->budget.take(size))) {
        if (peer->heldBytes + size > options.heldBytesPerSender) {
            close(peer, protocol::closeReasonSendingTooFast);
            return;
        }
        peer->held.push_back(std::move(message));
        peer->heldBytes += size;
        if (!peer->release.isActive())
            peer->release.start(int(peer->budget.millisecondsUntil(size)));
        return;
    }
    handle(peer, message);
}

void RoomHub::handle(Peer* peer, const Incoming& message)
{
    if (const QString* text = std::get_if<QString>(&message))
        dispatch(peer, *text);
    else
        relayData(peer, std::get<QByteArray>(message));
}

void RoomHub::releaseHeld(Peer* peer)
{
    while (!peer->gone && !peer->held.empty()) {
        const qint64 size = sizeOf(peer->held.front());
        if (!peer->budget.take(size)) {
            peer->release.start(int(peer->budget.millisecondsUntil(size)));
            return;
        }
        const Incoming message = std::move(peer->held.front());
        peer->held.pop_front();
        peer->heldBytes -= size;
        handle(peer, message);
    }
}

void RoomHub::dispatch(Peer* peer, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > protocol::maxControlBytes) {
        refuse(peer, QStringLiteral("The message is too large."));
        return;
    }
    const std::optional<QJsonObject> message = protocol::decodeControl(bytes);
    const QString type = message ? message->value(keyType).toString() : QString();
    if (!peer->grant) {
        if (type == QStringLiteral("join"))
            join(peer, *message);
        else
            close(peer, protocol::closeReasonJoinExpected);
        return;
    }
    if (!message)
        refuse(peer, QStringLiteral("The message is malformed."));
    else if (type == QStringLiteral("publish"))
        publish(peer, *message);
    else if (type == QStringLiteral("unpublish"))
        unpublish(peer, *message);
    else if (type == QStringLiteral("mute"))
        mute(peer, *message);
    else if (type == QStringLiteral("audioLevel"))
        setAudioLevel(peer, *message);
    else if (type == QStringLiteral("keyFrameRequest"))
        relayKeyFrameRequest(peer, *message);
    else
        refuse(peer, QStringLiteral("Unknown message type."));
}

void RoomHub::onBinary(Peer* peer, const QByteArray& message)
{
    if (peer->gone)
        return;
    if (!peer->grant) {
        close(peer, protocol::closeReasonJoinExpected);
        return;
    }
    if (protocol::isDataPacket(message)) {
        receive(peer, message);
        return;
    }
    // While its messages wait, a sender's frames might overtake the track they belong
    // to; frames may be dropped anyway.
    if (!peer->held.empty())
        return;
    std::optional<protocol::FrameMessage> frame = protocol::decodeFrame(message);
    const QString sid = frame ? frame->header.value(keySid).toString() : QString();
    const QJsonObject* track = peer->track(sid);
    if (!track) {
        refuse(peer, QStringLiteral("The frame names no track of yours."));
        return;
    }
    // Receivers count and time frames by these: relayed only when they are in range.
    if (!protocol::frameTimingOf(*frame)) {
        refuse(peer, QStringLiteral("The frame's sequence number or time is malformed."));
        return;
    }
    const bool audio = track->value(QStringLiteral("kind")).toString() == QStringLiteral("audio");
    if (audio) {
        // Sound packets carry one 20 ms Opus packet; anything larger is not sound.
        if (frame->picture.size() > protocol::maxAudioPayloadBytes) {
            refuse(peer, QStringLiteral("The audio packet is too large."));
            return;
        }
        if (!peer->admitAudioPacket())
            return;
    }
    std::optional<protocol::VideoPacket> video;
    if (!audio && !(video = protocol::videoPacketOf(*frame))) {
        refuse(peer, QStringLiteral("The video frame is malformed."));
        return;
    }
    frame->header.insert(keyIdentity, peer->grant->identity);
    const QByteArray relayed = protocol::encodeFrame(frame->header, frame->picture);
    bool streamLost = false;
    for (Peer* other : roomOf(peer)) {
        if (other == peer || other->gone)
            continue;
        if (audio)
            other->queue->sendMedia(sid, relayed, queuedAudioPacketsPerTrack);
        else if (!other->queue->sendVideo(sid, relayed, video->keyFrame, video->layer == 0, queuedVideoFramesPerTrack))
            streamLost = true;
    }
    if (streamLost)
        askForKeyFrame(peer, sid);
    // The sender times each layer's round trip by this answer, so it says what the hub
    // took in rather than what a ping would.
    if (video)
        send(peer, {{keyType, QStringLiteral("frameReceived")}, {keySid, sid}, {QStringLiteral("seq"), double(video->sequence)}});
}

void RoomHub::askForKeyFrame(Peer* sender, const QString& sid)
{
    send(sender, {{keyType, QStringLiteral("keyFrameRequest")}, {keySid, sid}});
}

void RoomHub::relayKeyFrameRequest(Peer* peer, const QJsonObject& message)
{
    const QString identity = message.value(keyIdentity).toString();
    const QString sid = message.value(keySid).toString();
    for (Peer* member : roomOf(peer)) {
        const QJsonObject* track = member->grant->identity == identity ? member->track(sid) : nullptr;
        if (member != peer && track && track->value(QStringLiteral("kind")).toString() == QStringLiteral("video")) {
            askForKeyFrame(member, sid);
            return;
        }
    }
    refuse(peer, QStringLiteral("No such video track."));
}

void RoomHub::join(Peer* peer, const QJsonObject& message)
{
    std::optional<RoomGrant> grant = tokens.verify(message.value(QStringLiteral("token")).toString());
    if (!grant) {
        close(peer, protocol::closeReasonInvalidToken);
        return;
    }
    // The newest connection of an identity wins, as when a lesson is reopened elsewhere.
    for (Peer* other : QList(peers)) {
        if (other->grant && other->grant->room == grant->room && other->grant->identity == grant->identity)
            close(other, protocol::closeReasonDuplicateIdentity);
    }
    peer->joinTimer.stop();
    peer->grant = std::move(grant);
    QJsonArray others;
    for (const Peer* other : roomOf(peer)) {
        if (other != peer)
            others.append(describe(other));
    }
    send(peer, {{keyType, QStringLiteral("joined")},
                {QStringLiteral("room"), peer->grant->room},
                {QStringLiteral("participant"), describe(peer)},
                {QStringLiteral("participants"), others}});
    sendToOthers(peer, {{keyType, QStringLiteral("participantConnected")}, {QStringLiteral("participant"), describe(peer)}});
    // The newcomer decodes the others' video from their next key frames.
    for (Peer* other : roomOf(peer)) {
        if (other == peer)
            continue;
        for (const QJsonObject& track : other->tracks) {
            if (track.value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
                askForKeyFrame(other, track.value(keySid).toString());
        }
    }
}

void RoomHub::publish(Peer* peer, const QJsonObject& message)
{
    const QJsonObject track = message.value(QStringLiteral("track")).toObject();
    const QString sid = track.value(keySid).toString();
    const QString kind = track.value(QStringLiteral("kind")).toString();
    if (sid.isEmpty() || sid.size() > protocol::maxSidLength
        || (kind != QStringLiteral("audio") && kind != QStringLiteral("video"))) {
        refuse(peer, QStringLiteral("The track is malformed."));
        return;
    }
    if (peer->tracks.size() >= maxTracksPerPeer) {
        refuse(peer, QStringLiteral("Too many tracks."));
        return;
    }
    for (const Peer* member : roomOf(peer)) {
        if (member->owns(sid)) {
            refuse(peer, QStringLiteral("The track id is taken."));
            return;
        }
    }
    const QString source = track.value(QStringLiteral("source")).toString();
    QJsonObject kept{{keySid, sid},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("source"), trackSources.contains(source) ? source : QStringLiteral("unknown")},
                     {keyMuted, track.value(keyMuted).toBool()}};
    const int width = dimension(track.value(QStringLiteral("width")));
    const int height = dimension(track.value(QStringLiteral("height")));
    if (width > 0 && height > 0) {
        kept.insert(QStringLiteral("width"), width);
        kept.insert(QStringLiteral("height"), height);
    }
    const QString name = track.value(QStringLiteral("name")).toString().left(maxTrackNameLength);
    if (!name.isEmpty())
        kept.insert(QStringLiteral("name"), name);
    peer->tracks.append(kept);
    sendToOthers(peer, {{keyType, QStringLiteral("trackPublished")}, {keyIdentity, peer->grant->identity},
                        {QStringLiteral("track"), kept}});
}

void RoomHub::unpublish(Peer* peer, const QJsonObject& message)
{
    const QString sid = message.value(keySid).toString();
    if (!peer->owns(sid)) {
        refuse(peer, QStringLiteral("No such track of yours."));
        return;
    }
    peer->tracks.removeIf([&](const QJsonObject& track) { return track.value(keySid).toString() == sid; });
    sendToOthers(peer, {{keyType, QStringLiteral("trackUnpublished")}, {keyIdentity, peer->grant->identity}, {keySid, sid}});
}

void RoomHub::mute(Peer* peer, const QJsonObject& message)
{
    const QString sid = message.value(keySid).toString();
    QJsonObject* track = peer->track(sid);
    if (!track || !message.value(keyMuted).isBool()) {
        refuse(peer, QStringLiteral("No such track of yours."));
        return;
    }
    const bool muted = message.value(keyMuted).toBool();
    if (track->value(keyMuted).toBool() == muted)
        return;
    track->insert(keyMuted, muted);
    sendToOthers(peer, {{keyType, QStringLiteral("trackMuted")}, {keyIdentity, peer->grant->identity}, {keySid, sid},
                        {keyMuted, muted}});
}

void RoomHub::relayData(Peer* peer, const QByteArray& message)
{
    if (message.size() > protocol::maxDataPacketBytes) {
        refuse(peer, QStringLiteral("The message is too large."));
        return;
    }
    std::optional<protocol::DataPacket> packet = protocol::decodeDataPacket(message);
    if (!packet || packet->topic.size() > maxTopicLength) {
        refuse(peer, QStringLiteral("The data packet is malformed."));
        return;
    }
    if (packet->roomOrSender != peer->grant->room) {
        refuse(peer, QStringLiteral("You are not in that room."));
        return;
    }
    packet->roomOrSender = peer->grant->identity;
    packet->reliable = false;
    const QByteArray relayed = protocol::encodeDataPacket(*packet);
    for (Peer* other : roomOf(peer)) {
        if (other != peer)
            deliver(other, relayed);
    }
}

void RoomHub::setAudioLevel(Peer* peer, const QJsonObject& message)
{
    const double level = message.value(QStringLiteral("level")).toDouble(-1);
    if (!std::isfinite(level) || level < 0 || level > 1) {
        refuse(peer, QStringLiteral("The level is out of range."));
        return;
    }
    peer->level = level;
    announceSpeakers(peer->grant->room);
}

void RoomHub::announceSpeakers(const QString& room)
{
    QList<const Peer*> speaking;
    for (const Peer* peer : std::as_const(peers)) {
        if (peer->grant && peer->grant->room == room && peer->level > speakingLevel)
            speaking.append(peer);
    }
    std::stable_sort(speaking.begin(), speaking.end(), [](const Peer* a, const Peer* b) { return a->level > b->level; });
    QStringList identities;
    for (const Peer* peer : speaking)
        identities.append(peer->grant->identity);
    if (speakers.value(room) == identities)
        return;
    speakers.insert(room, identities);
    const QJsonObject message{{keyType, QStringLiteral("activeSpeakers")},
                              {QStringLiteral("speakers"), QJsonArray::fromStringList(identities)}};
    // A copy: a peer too slow to take the message leaves the list.
    for (Peer* peer : QList(peers)) {
        if (peer->grant && peer->grant->room == room)
            send(peer, message);
    }
}

void RoomHub::probePeers()
{
    for (Peer* peer : QList(peers)) {
        if (peer->gone || !peer->grant)
            continue;
        if (peer->missedPongs >= options.maxMissedPongs) {
            close(peer, protocol::closeReasonPingTimeout);
            continue;
        }
        ++peer->missedPongs;
        // An unguessable payload: only a peer that read the ping can answer it.
        const quint64 nonce = QRandomGenerator::global()->generate64();
        const QByteArray payload(reinterpret_cast<const char*>(&nonce), sizeof nonce);
        peer->unansweredPings.append(payload);
        // A late answer still counts while its ping is among the last few.
        while (peer->unansweredPings.size() > options.maxMissedPongs + 1)
            peer->unansweredPings.removeFirst();
        peer->socket->ping(payload);
    }
}

bool RoomHub::answersPing(Peer* peer, quint64 roundTripMs, const QByteArray& payload)
{
    if (peer->gone || !peer->unansweredPings.removeOne(payload))
        return false;
    updateQuality(peer, roundTripMs);
    return true;
}

void RoomHub::updateQuality(Peer* peer, quint64 roundTripMs)
{
    const QString quality = qualityOf(roundTripMs);
    if (!peer->grant || quality == peer->quality)
        return;
    peer->quality = quality;
    const QJsonObject update{{keyIdentity, peer->grant->identity}, {QStringLiteral("quality"), quality}};
    const QJsonObject message{{keyType, QStringLiteral("connectionQuality")}, {QStringLiteral("updates"), QJsonArray{update}}};
    for (Peer* member : roomOf(peer))
        send(member, message);
}

void RoomHub::leave(Peer* peer)
{
    if (peer->gone)
        return;
    peer->gone = true;
    peers.removeOne(peer);
    peer->socket->disconnect(this);
    peer->joinTimer.stop();
    peer->release.stop();
    if (peer->grant) {
        sendToOthers(peer, {{keyType, QStringLiteral("participantDisconnected")}, {keyIdentity, peer->grant->identity}});
        if (peer->level > speakingLevel) {
            peer->level = 0;
            announceSpeakers(peer->grant->room);
        }
    }
    // Leaving may run inside one of the socket's own signals, or while a caller up the
    // stack still relays to this peer. A socket that is gone already has no close to send.
    if (peer->socket->state() != QAbstractSocket::UnconnectedState)
        peer->socket->close();
    departed.append(peer);
    QMetaObject::invokeMethod(
        this, [this] { qDeleteAll(std::exchange(departed, {})); }, Qt::QueuedConnection);
}

void RoomHub::refuse(Peer* peer, const QString& why)
{
    send(peer, {{keyType, QStringLiteral("error")}, {QStringLiteral("message"), why}});
}

void RoomHub::close(Peer* peer, const char* reason)
{
    if (peer->gone)
        return;
    peer->socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(reason));
    // A dead peer never completes the closing handshake: let it go at once.
    leave(peer);
}

void RoomHub::send(Peer* peer, const QJsonObject& message)
{
    deliver(peer, protocol::encodeControl(message));
}

template <typename Message>
void RoomHub::deliver(Peer* peer, const Message& message)
{
    if (!peer->gone && !peer->queue->sendMessage(message))
        close(peer, protocol::closeReasonTooSlow);
}

void RoomHub::sendToOthers(const Peer* sender, const QJsonObject& message)
{
    const QString text = protocol::encodeControl(message);
    for (Peer* other : roomOf(sender)) {
        if (other != sender)
            deliver(other, text);
    }
}

QList<RoomHub::Peer*> RoomHub::roomOf(const Peer* peer) const
{
    QList<Peer*> members;
    for (Peer* other : peers) {
        if (other->grant && peer->grant && other->grant->room == peer->grant->room)
            members.append(other);
    }
    return members;
}

QJsonObject RoomHub::describe(const Peer* peer) const
{
    QJsonArray tracks;
    for (const QJsonObject& track : peer->tracks)
        tracks.append(track);
    return {{keyIdentity, peer->grant->identity},
            {QStringLiteral("name"), peer->grant->name},
            {QStringLiteral("metadata"), peer->grant->metadata},
            {QStringLiteral("quality"), peer->quality},
            {QStringLiteral("tracks"), tracks}};
}

RoomHub* attachRoomHub(LocalService& service, RoomHub::Options options)
{
    auto* hub = new RoomHub(service.roomTokens(), options, &service);
    service.setRoomHub([hub = QPointer<RoomHub>(hub)](std::unique_ptr<QWebSocket> socket) {
        if (hub)
            hub->accept(std::move(socket));
    });
    return hub;
}

}  // namespace localservice
