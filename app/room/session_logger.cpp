#include "app/room/session_logger.h"

#include "app/auth/auth_repository.h"
#include "app/common/dropped_failures.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/paths.h"
#include "platform/rtc/room_listener.h"
#include "platform/rtc/rtc_version.h"
#include "platform/system/clock.h"


namespace lesson_diagnostics {

NetworkSample networkSample(const Readings& current, const Readings& previous)
{
    double bitrateSum = 0;
    bool bitrateKnown = false;
    double receivedTotal = 0;
    double lostTotal = 0;
    bool lossKnown = false;
    QList<double> jitters;

    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const StreamReading& now = it.value();
        if (now.jitter)
            jitters.append(*now.jitter * 1000);
        const auto before = previous.constFind(it.key());
        if (before == previous.cend())
            continue;
        const StreamReading& then = before.value();
        const double elapsedSeconds = (now.timestamp - then.timestamp) / 1000;
        if (!(elapsedSeconds > 0))
            continue;
        if (now.bytesReceived && then.bytesReceived) {
            const double delta = *now.bytesReceived - *then.bytesReceived;
            if (delta >= 0) {
                bitrateSum += delta * 8 / elapsedSeconds / 1000;
                bitrateKnown = true;
            }
        }
        if (now.packetsReceived && then.packetsReceived && now.packetsLost && then.packetsLost) {
            const double receivedDelta = *now.packetsReceived - *then.packetsReceived;
            const double lostDelta = *now.packetsLost - *then.packetsLost;
            if (receivedDelta >= 0 && lostDelta >= 0) {
                receivedTotal += receivedDelta;
                lostTotal += lostDelta;
                lossKnown = true;
            }
        }
    }

    NetworkSample sample;
    if (bitrateKnown)
        sample.bitrateKbps = bitrateSum;
    if (lossKnown) {
        const double packets = receivedTotal + lostTotal;
        sample.packetLossPct = packets == 0 ? 0.0 : lostTotal / packets * 100;
    }
    if (!jitters.isEmpty()) {
        double sum = 0;
        for (double jitter : std::as_const(jitters))
            sum += jitter;
        sample.jitterMs = sum / double(jitters.size());
    }
    return sample;
}

}  // namespace lesson_diagnostics

namespace {

using lesson_diagnostics::StreamReading;

constexpr std::chrono::milliseconds defaultSampleInterval{2000};
constexpr qsizetype maxTranscriptionUnits = 500;

const QString collectionName = QStringLiteral("livekit-log");
const QString logsName = QStringLiteral("logs");

// The session id becomes a document id; a value that is not a single path segment must
// not be able to point the writes anywhere else.
bool isSinglePathSegment(const QString& id)
{
    try {
        cloud::validatePathSegment(id);
        return true;
    } catch (...) {
        return false;
    }
}

cloud::Value optionalNumber(const std::optional<double>& value)
{
    return value ? cloud::Value(*value) : cloud::Value();
}

qint64 nowMs()
{
    return platform::clock().now().toMSecsSinceEpoch();
}

// Elsewhere than on Windows the system's own name and version, so that samples name the
// machine they came from.
QString osName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return _osLabel();
#endif
}

cloud::ValueMap clientInfo()
{
    return {
        {QStringLiteral("browser"), QStringLiteral("Mivora Desktop")},
        {QStringLiteral("browserVersion"), QString()},
        {QStringLiteral("os"), osName()},
        {QStringLiteral("device"), QStringLiteral("desktop")},
        // The room client is this program's own layer and ships with it.
        {QStringLiteral("sdk"), rtc::clientVersion()},
    };
}

cloud::ValueMap trackInfo(const rtc::TrackPublicationPtr& publication)
{
    if (!publication)
        return {};
    return {
        {QStringLiteral("trackSid"), publication->sid()},
        {QStringLiteral("source"), rtc::trackSourceName(publication->source())},
        {QStringLiteral("kind"), rtc::trackKindName(publication->kind())},
        {QStringLiteral("screenShare"), rtc::isScreenShareSource(publication->source())},
    };
}

bool isScreenShare(const rtc::RoomEvent& event)
{
    return event.publication && rtc::isScreenShareSource(event.publication->source());
}

cloud::Value identityOf(const rtc::ParticipantPtr& participant)
{
    return participant ? cloud::Value(participant->identity()) : cloud::Value();
}

StreamReading readingOf(const rtc::ReceiverStats& stats)
{
    return StreamReading{stats.timestampMs.value_or(0), stats.bytesReceived, stats.packetsReceived, stats.packetsLost,
                         stats.jitterSeconds};
}

QString transcriptionText(const QList<rtc::TranscriptionSegment>& segments)
{
    QStringList texts;
    for (const rtc::TranscriptionSegment& segment : segments)
        texts.append(segment.text);
    QString text = texts.join(u' ');
    if (text.size() > maxTranscriptionUnits) {
        text.truncate(maxTranscriptionUnits);
        // A stored text must stay valid: never keep half of a surrogate pair.
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

QCoro::Task<void> writeDetached(cloud::DocumentReference document, cloud::ValueMap data)
{
    try {
        co_await document.set(data, cloud::SetOptions{.merge = true});
    } catch (...) {
        // Diagnostics never disturb the lesson.
        dropped::logFailure("Writing a diagnostics session");
    }
}

QCoro::Task<void> addDetached(QString sessionId, cloud::ValueMap entry)
{
    try {
        const cloud::CollectionReference logs =
            cloud::CloudApp::instance().documents().collection(collectionName).doc(sessionId).collection(logsName);
        co_await logs.add(entry);
    } catch (...) {
        // Diagnostics never disturb the lesson.
        dropped::logFailure("Adding a diagnostics sample");
    }
}

}  // namespace

SessionLogger::SessionLogger(QString role, rtc::RoomPtr room, QString sessionId, QObject* parent)
    : SessionLogger(std::move(role), std::move(room), std::move(sessionId), defaultSampleInterval, parent)
{
}

SessionLogger::SessionLogger(QString role, rtc::RoomPtr room, QString sessionId,
                             std::chrono::milliseconds sampleInterval, QObject* parent)
    : QObject(parent)
    , room(std::move(room))
    , sessionId(std::move(sessionId))
    , role(std::move(role))
    , sampleInterval(sampleInterval)
    , validSessionId(!this->sessionId.isEmpty() && isSinglePathSegment(this->sessionId))
{
}

SessionLogger::~SessionLogger() = default;

bool SessionLogger::writesEnabled() const
{
    return !_disposed && validSessionId;
}

QString SessionLogger::_me() const
{
    const rtc::LocalParticipantPtr local = room ? room->localParticipant() : nullptr;
    return local ? local->identity() : QStringLiteral("anonymous");
}

void SessionLogger::start()
{
    if (_disposed || _roomListener || !room)
        return;

    if (validSessionId) {
        try {
            const cloud::DocumentReference session =
                cloud::CloudApp::instance().documents().collection(collectionName).doc(sessionId);
            writeDetached(session, {{QStringLiteral("sessionId"), sessionId},
                                    {QStringLiteral("role"), role},
                                    {QStringLiteral("updatedAt"), cloud::Value::serverTimestamp()}});
        } catch (...) {
            // No document store: nothing to record into.
            dropped::logFailure("Starting a diagnostics session");
        }
    }

    const rtc::LocalParticipantPtr local = room->localParticipant();
    _connectionQuality = local ? rtc::connectionQualityName(local->connectionQuality()) : QStringLiteral("unknown");

    _roomListener = room->createListener();
    subscribe();

    for (const rtc::RemoteParticipantPtr& remote : room->remoteParticipants()) {
        for (const rtc::RemoteTrackPublicationPtr& publication : remote->remoteTrackPublications()) {
            if (publication->track() && publication->isSubscribed())
                _watchRemoteTrack(publication->sid(), publication->track());
        }
    }
    if (local) {
        for (const rtc::LocalTrackPublicationPtr& publication : local->localTrackPublications()) {
            if (publication->track())
                _watchLocalTrack(publication->sid(), publication->track());
        }
    }

    if (room->connectionState() == rtc::ConnectionState::Connected)
        _logConnected();

    _ticker = new QTimer(this);
    _ticker->setInterval(sampleInterval);
    connect(_ticker, &QTimer::timeout, this, &SessionLogger::_tick);
    _ticker->start();
}

void SessionLogger::subscribe()
{
    using Kind = rtc::RoomEventKind;
    rtc::RoomListener& listener = *_roomListener;
    const auto participantEvent = [this](const char* name) {
        return [this, name](const rtc::RoomEvent& event) { onParticipantEvent(QString::fromLatin1(name), event); };
    };
    const auto trackEvent = [this](const char* name) {
        return [this, name](const rtc::RoomEvent& event) { onTrackEvent(QString::fromLatin1(name), event); };
    };
    const auto plainEvent = [this](const char* name) {
        return [this, name](const rtc::RoomEvent&) { _event(QString::fromLatin1(name)); };
    };
    // Screen shares starting and stopping are what a reader of the trail looks for first.
    const auto publishedName = [](const rtc::RoomEvent& event, const char* otherwise) {
        return isScreenShare(event) ? QStringLiteral("screen_share_started") : QString::fromLatin1(otherwise);
    };
    const auto unpublishedName = [](const rtc::RoomEvent& event, const char* otherwise) {
        return isScreenShare(event) ? QStringLiteral("screen_share_stopped") : QString::fromLatin1(otherwise);
    };

    listener.on(Kind::Connected, [this](const rtc::RoomEvent&) { _logConnected(); });
    listener.on(Kind::Disconnected, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("disconnected"), {{QStringLiteral("reasonName"), rtc::disconnectReasonName(event.reason)}});
    });
    listener.on(Kind::Reconnecting, plainEvent("reconnecting"));
    listener.on(Kind::Reconnected, plainEvent("reconnected"));
    listener.on(Kind::Resuming, plainEvent("signal_reconnecting"));
    listener.on(Kind::Moved, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("moved"), {{QStringLiteral("name"), event.text}});
    });
    listener.on(Kind::ParticipantConnected, [this](const rtc::RoomEvent& event) {
        onParticipantEvent(QStringLiteral("participant_connected"), event,
                           {{QStringLiteral("name"), event.participant ? event.participant->name() : QString()}});
    });
    listener.on(Kind::ParticipantDisconnected, participantEvent("participant_disconnected"));
    listener.on(Kind::ParticipantMetadataUpdated, [this](const rtc::RoomEvent& event) {
        onParticipantEvent(QStringLiteral("participant_metadata_changed"), event,
                           {{QStringLiteral("metadata"), event.text}});
    });
    listener.on(Kind::ParticipantNameUpdated, [this](const rtc::RoomEvent& event) {
        onParticipantEvent(QStringLiteral("participant_name_changed"), event, {{QStringLiteral("name"), event.text}});
    });
    listener.on(Kind::ParticipantAttributesChanged, [this](const rtc::RoomEvent& event) {
        cloud::ValueMap attributes;
        for (auto it = event.attributes.cbegin(); it != event.attributes.cend(); ++it)
            attributes.insert(it.key(), it.value());
        onParticipantEvent(QStringLiteral("participant_attributes_changed"), event,
                           {{QStringLiteral("attributes"), attributes}});
    });
    listener.on(Kind::ParticipantPermissionsUpdated, participantEvent("participant_permissions_changed"));
    listener.on(Kind::TrackPublished, [this, publishedName](const rtc::RoomEvent& event) {
        onTrackEvent(publishedName(event, "track_published"), event);
    });
    listener.on(Kind::TrackUnpublished, [this, unpublishedName](const rtc::RoomEvent& event) {
        onTrackEvent(unpublishedName(event, "track_unpublished"), event);
    });
    listener.on(Kind::TrackSubscribed, [this](const rtc::RoomEvent& event) {
        if (event.publication && event.publication->track())
            _watchRemoteTrack(event.publication->sid(), event.publication->track());
        onTrackEvent(QStringLiteral("track_subscribed"), event);
    });
    listener.on(Kind::TrackUnsubscribed, [this](const rtc::RoomEvent& event) {
        _unwatch(event.publication ? event.publication->sid() : event.trackSid);
        onTrackEvent(QStringLiteral("track_unsubscribed"), event);
    });
    listener.on(Kind::TrackSubscriptionFailed, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("track_subscription_failed"), {{QStringLiteral("userId"), identityOf(event.participant)},
                                                              {QStringLiteral("trackSid"), event.trackSid},
                                                              {QStringLiteral("reason"), event.text}});
    });
    listener.on(Kind::TrackMuted, trackEvent("track_muted"));
    listener.on(Kind::TrackUnmuted, trackEvent("track_unmuted"));
    listener.on(Kind::TrackStreamStateUpdated, [this](const rtc::RoomEvent& event) {
        onTrackEvent(QStringLiteral("track_stream_state_changed"), event,
                     {{QStringLiteral("streamState"), rtc::streamStateName(event.streamState)}});
    });
    listener.on(Kind::TrackSubscriptionPermissionChanged, [this](const rtc::RoomEvent& event) {
        onTrackEvent(QStringLiteral("track_subscription_permission_changed"), event,
                     {{QStringLiteral("status"), rtc::subscriptionStatusName(event.subscriptionStatus)}});
    });
    listener.on(Kind::LocalTrackPublished, [this, publishedName](const rtc::RoomEvent& event) {
        if (event.publication && event.publication->track())
            _watchLocalTrack(event.publication->sid(), event.publication->track());
        cloud::ValueMap keys = trackInfo(event.publication);
        keys.insert(QStringLiteral("userId"), _me());
        _event(publishedName(event, "local_track_published"), keys);
    });
    listener.on(Kind::LocalTrackUnpublished, [this, unpublishedName](const rtc::RoomEvent& event) {
        _unwatch(event.publication ? event.publication->sid() : event.trackSid);
        cloud::ValueMap keys = trackInfo(event.publication);
        keys.insert(QStringLiteral("userId"), _me());
        _event(unpublishedName(event, "local_track_unpublished"), keys);
    });
    listener.on(Kind::LocalTrackSubscribed, [this](const rtc::RoomEvent& event) {
        const QString sid = event.trackSid.isEmpty() && event.publication ? event.publication->sid() : event.trackSid;
        _event(QStringLiteral("local_track_subscribed"), {{QStringLiteral("trackSid"), sid}});
    });
    listener.on(Kind::ParticipantConnectionQualityUpdated, [this](const rtc::RoomEvent& event) {
        const QString quality = rtc::connectionQualityName(event.quality);
        if (event.participant && event.participant == room->localParticipant())
            _connectionQuality = quality;
        onParticipantEvent(QStringLiteral("connection_quality_changed"), event, {{QStringLiteral("quality"), quality}});
    });
    listener.on(Kind::RecordingStatusChanged, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("recording_status_changed"), {{QStringLiteral("recording"), event.flag}});
    });
    listener.on(Kind::AudioPlaybackStatusChanged, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("audio_playback_changed"), {{QStringLiteral("playing"), event.flag}});
    });
    listener.on(Kind::ActiveSpeakersChanged, [this](const rtc::RoomEvent& event) {
        cloud::ValueList speakers;
        for (const rtc::ParticipantPtr& speaker : event.speakers) {
            if (speaker)
                speakers.append(speaker->identity());
        }
        _event(QStringLiteral("active_speakers_changed"), {{QStringLiteral("speakers"), speakers}});
    });
    listener.on(Kind::DataReceived, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("data_received"),
               {{QStringLiteral("userId"), identityOf(event.participant)},
                {QStringLiteral("bytes"), qint64(event.data.size())},
                {QStringLiteral("topic"), event.topic ? cloud::Value(*event.topic) : cloud::Value()}});
    });
    listener.on(Kind::TranscriptionReceived, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("transcription_received"),
               {{QStringLiteral("userId"), identityOf(event.participant)},
                {QStringLiteral("segments"), qint64(event.segments.size())},
                {QStringLiteral("text"), transcriptionText(event.segments)}});
    });
    listener.on(Kind::RoomMetadataChanged, [this](const rtc::RoomEvent& event) {
        _event(QStringLiteral("room_metadata_changed"), {{QStringLiteral("metadata"), event.text}});
    });
}

void SessionLogger::onParticipantEvent(const QString& name, const rtc::RoomEvent& event, OwnKeys ownKeys)
{
    ownKeys.insert(QStringLiteral("userId"), identityOf(event.participant));
    _event(name, ownKeys);
}

void SessionLogger::onTrackEvent(const QString& name, const rtc::RoomEvent& event, OwnKeys ownKeys)
{
    const cloud::ValueMap track = trackInfo(event.publication);
    for (auto it = track.cbegin(); it != track.cend(); ++it)
        ownKeys.insert(it.key(), it.value());
    onParticipantEvent(name, event, ownKeys);
}

void SessionLogger::_logConnected()
{
    if (_connectedLogged)
        return;
    _connectedLogged = true;
    const rtc::LocalParticipantPtr local = room->localParticipant();
    _event(QStringLiteral("connected"),
           {{QStringLiteral("name"), local ? local->name() : QStringLiteral("anonymous")}, {QStringLiteral("role"), role}});
}

void SessionLogger::_event(const QString& name, const OwnKeys& ownKeys)
{
    cloud::ValueMap entry{
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("userId"), _me()},
        {QStringLiteral("role"), role},
        {QStringLiteral("type"), QStringLiteral("event")},
        {QStringLiteral("event"), name},
        {QStringLiteral("timestamp"), nowMs()},
        {QStringLiteral("createdAt"), cloud::Value::serverTimestamp()},
    };
    for (auto it = ownKeys.cbegin(); it != ownKeys.cend(); ++it)
        entry.insert(it.key(), it.value());
    _write(entry);
}

void SessionLogger::_write(const cloud::ValueMap& entry)
{
    if (!writesEnabled())
        return;
    cloud::ValueMap present;
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        if (!it.value().isNull())
            present.insert(it.key(), it.value());
    }
    addDetached(sessionId, present);
}

void SessionLogger::_watchRemoteTrack(const QString& trackId, const std::shared_ptr<rtc::Track>& track)
{
    if (_disposed || _trackListeners.contains(trackId) || !track)
        return;
    std::shared_ptr<rtc::TrackStatsListener> listener = track->createStatsListener();
    const auto keepReading = [this, trackId](const rtc::ReceiverStats& stats) {
        _readings.insert(trackId, readingOf(stats));
    };
    connect(listener.get(), &rtc::TrackStatsListener::audioReceiverStats, this, keepReading);
    connect(listener.get(), &rtc::TrackStatsListener::videoReceiverStats, this, keepReading);
    _trackListeners.insert(trackId, listener);
}

void SessionLogger::_watchLocalTrack(const QString& trackId, const std::shared_ptr<rtc::Track>& track)
{
    if (_disposed || _trackListeners.contains(trackId) || !track)
        return;
    std::shared_ptr<rtc::TrackStatsListener> listener = track->createStatsListener();
    connect(listener.get(), &rtc::TrackStatsListener::audioSenderStats, this, [this](const rtc::SenderStats& stats) {
        if (stats.roundTripTimeSeconds)
            _rttSeconds = stats.roundTripTimeSeconds;
    });
    connect(listener.get(), &rtc::TrackStatsListener::videoSenderStats, this,
            [this](const QMap<QString, rtc::SenderStats>& layers) {
                for (const rtc::SenderStats& layer : layers) {
                    if (layer.roundTripTimeSeconds) {
                        _rttSeconds = layer.roundTripTimeSeconds;
                        return;
                    }
                }
            });
    _trackListeners.insert(trackId, listener);
}

void SessionLogger::_unwatch(const QString& trackId)
{
    if (const std::shared_ptr<rtc::TrackStatsListener> listener = _trackListeners.take(trackId))
        listener->dispose();
    _readings.remove(trackId);
    if (_lastReadings)
        _lastReadings->remove(trackId);
}

void SessionLogger::_tick()
{
    if (_disposed || _readings.isEmpty())
        return;
    const std::optional<lesson_diagnostics::Readings> previous = _lastReadings;
    _lastReadings = _readings;
    if (!previous)
        return;

    const lesson_diagnostics::NetworkSample sample = lesson_diagnostics::networkSample(_readings, *previous);
    _write({
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("userId"), _me()},
        {QStringLiteral("role"), role},
        {QStringLiteral("type"), QStringLiteral("network")},
        {QStringLiteral("timestamp"), nowMs()},
        {QStringLiteral("createdAt"), cloud::Value::serverTimestamp()},
        {QStringLiteral("bitrateKbps"), optionalNumber(sample.bitrateKbps)},
        {QStringLiteral("packetLossPct"), optionalNumber(sample.packetLossPct)},
        {QStringLiteral("jitterMs"), optionalNumber(sample.jitterMs)},
        {QStringLiteral("rttMs"), optionalNumber(_rttSeconds ? std::optional(*_rttSeconds * 1000) : std::nullopt)},
        {QStringLiteral("connectionQuality"), _connectionQuality},
        {QStringLiteral("client"), clientInfo()},
    });
}

QCoro::Task<void> SessionLogger::dispose()
{
    if (_disposed)
        co_return;
    _disposed = true;
    if (_ticker) {
        _ticker->stop();
        delete _ticker.data();
    }
    const QMap<QString, std::shared_ptr<rtc::TrackStatsListener>> listeners = std::exchange(_trackListeners, {});
    for (const std::shared_ptr<rtc::TrackStatsListener>& listener : listeners)
        listener->dispose();
    if (const std::shared_ptr<rtc::RoomListener> roomListener = std::exchange(_roomListener, nullptr)) {
        try {
            co_await roomListener->dispose();
        } catch (...) {
            // Already ended with the room.
            dropped::logFailure("Ending the diagnostics' room listener");
        }
    }
}
