#pragma once

#include <QSize>
#include <QString>
#include <optional>

namespace rtc {

enum class TrackKind { Audio, Video };

enum class TrackSource { Camera, Microphone, ScreenShare, ScreenShareAudio, Unknown };

enum class CameraPosition { Front, Back };

enum class ConnectionState { Disconnected, Connecting, Connected, Reconnecting };

enum class ConnectionQuality { Excellent, Good, Poor, Lost, Unknown };

enum class DisconnectReason {
    Unknown,
    ClientInitiated,
    DuplicateIdentity,
    ServerShutdown,
    ParticipantRemoved,
    RoomDeleted,
    StateMismatch,
    JoinFailure,
};

// The video-room client's own names, as diagnostics write them.
QString trackKindName(TrackKind kind);          // "audio", "video"
QString trackSourceName(TrackSource source);    // "camera", "microphone", "screenShareVideo", ...
QString connectionQualityName(ConnectionQuality quality);  // "excellent", "good", "poor", "lost", "unknown"
QString disconnectReasonName(DisconnectReason reason);     // "clientInitiated", "duplicateIdentity", ...
bool isScreenShareSource(TrackSource source);

// Options of a microphone track. No device id: the system default.
struct AudioCaptureOptions {
    std::optional<QString> deviceId;
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
    bool typingNoiseDetection = true;
};

// Options of a camera track. No device id: the system default.
struct CameraCaptureOptions {
    std::optional<QString> deviceId;
    CameraPosition position = CameraPosition::Front;
    QSize captureSize{1280, 720};
    int frameRate = 30;
    int maxBitrate = 1'700'000;
};

// Options of a screen-share track made from a desktop-capture source.
struct ScreenShareCaptureOptions {
    QString sourceId;
    QSize captureSize{1920, 1080};
    int frameRate = 15;
    int maxBitrate = 2'500'000;
    int captureFrameRate = 15;
};

}  // namespace rtc
