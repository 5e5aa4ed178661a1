#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/track_publication.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace rtc {

enum class RoomEventKind {
    Connected,
    Disconnected,
    Reconnecting,
    Reconnected,
    Resuming,
    Moved,
    ParticipantConnected,
    ParticipantDisconnected,
    ParticipantMetadataUpdated,
    ParticipantNameUpdated,
    ParticipantAttributesChanged,
    ParticipantPermissionsUpdated,
    TrackPublished,
    TrackUnpublished,
    TrackSubscribed,
    TrackUnsubscribed,
    TrackSubscriptionFailed,
    TrackMuted,
    TrackUnmuted,
    TrackStreamStateUpdated,
    TrackSubscriptionPermissionChanged,
    LocalTrackPublished,
    LocalTrackUnpublished,
    LocalTrackSubscribed,
    ParticipantConnectionQualityUpdated,
    RecordingStatusChanged,
    AudioPlaybackStatusChanged,
    ActiveSpeakersChanged,
    DataReceived,
    TranscriptionReceived,
    RoomMetadataChanged,
};
inline constexpr int roomEventKindCount = 31;

enum class StreamState { Active, Paused, Unknown };
enum class SubscriptionStatus { Allowed, NotAllowed };

struct TranscriptionSegment {
    QString id;
    QString text;
    bool final = false;
};

// One room event; only the fields of its kind are set.
struct RoomEvent {
    RoomEventKind kind = RoomEventKind::Connected;
    // The participant the event is about (none for room-wide events and data without a
    // known sender).
    ParticipantPtr participant;
    TrackPublicationPtr publication;
    QString trackSid;
    DisconnectReason reason = DisconnectReason::Unknown;
    QString text;  // the failure reason, the new name, metadata, or the moved-to room
    QMap<QString, QString> attributes;
    ConnectionQuality quality = ConnectionQuality::Unknown;
    StreamState streamState = StreamState::Unknown;
    SubscriptionStatus subscriptionStatus = SubscriptionStatus::Allowed;
    bool flag = false;  // recording, audio playing
    QList<ParticipantPtr> speakers;
    QByteArray data;
    std::optional<QString> topic;
    QList<TranscriptionSegment> segments;
};

QString streamStateName(StreamState state);                // "active", "paused", "unknown"
QString subscriptionStatusName(SubscriptionStatus status);  // "allowed", "notAllowed"

}  // namespace rtc
