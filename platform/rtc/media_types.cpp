#include "platform/rtc/media_types.h"

namespace rtc {

QString trackKindName(TrackKind kind)
{
    return kind == TrackKind::Audio ? QStringLiteral("audio") : QStringLiteral("video");
}

QString trackSourceName(TrackSource source)
{
    switch (source) {
    case TrackSource::Camera: return QStringLiteral("camera");
    case TrackSource::Microphone: return QStringLiteral("microphone");
    case TrackSource::ScreenShare: return QStringLiteral("screenShareVideo");
    case TrackSource::ScreenShareAudio: return QStringLiteral("screenShareAudio");
    case TrackSource::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString connectionQualityName(ConnectionQuality quality)
{
    switch (quality) {
    case ConnectionQuality::Excellent: return QStringLiteral("excellent");
    case ConnectionQuality::Good: return QStringLiteral("good");
    case ConnectionQuality::Poor: return QStringLiteral("poor");
    case ConnectionQuality::Lost: return QStringLiteral("lost");
    case ConnectionQuality::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString disconnectReasonName(DisconnectReason reason)
{
    switch (reason) {
    case DisconnectReason::ClientInitiated: return QStringLiteral("clientInitiated");
    case DisconnectReason::DuplicateIdentity: return QStringLiteral("duplicateIdentity");
    case DisconnectReason::ServerShutdown: return QStringLiteral("serverShutdown");
    case DisconnectReason::ParticipantRemoved: return QStringLiteral("participantRemoved");
    case DisconnectReason::RoomDeleted: return QStringLiteral("roomDeleted");
    case DisconnectReason::StateMismatch: return QStringLiteral("stateMismatch");
    case DisconnectReason::JoinFailure: return QStringLiteral("joinFailure");
    case DisconnectReason::Unknown: break;
    }
    return QStringLiteral("unknown");
}

bool isScreenShareSource(TrackSource source)
{
    return source == TrackSource::ScreenShare || source == TrackSource::ScreenShareAudio;
}

}  // namespace rtc
