#pragma once

#include "platform/rtc/devices.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/room.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace lobby {

// The part of the video-room client the lobby works with: the machine's devices, the
// preview and meter tracks, and new rooms. Tests put scripted devices in its place, since
// whether an open succeeds, and when, is exactly what they need to control.
class RoomClient : public QObject {
    Q_OBJECT

public:
    // Fail when the system cannot be asked.
    virtual QCoro::Task<QList<rtc::MediaDevice>> audioInputs() = 0;
    virtual QCoro::Task<QList<rtc::MediaDevice>> videoInputs() = 0;
    virtual std::optional<rtc::MediaDevice> selectedAudioInput() const = 0;
    virtual std::optional<rtc::MediaDevice> selectedVideoInput() const = 0;
    virtual QCoro::Task<void> selectAudioInput(rtc::MediaDevice device) = 0;
    virtual void setSelectedVideoInput(rtc::MediaDevice device) = 0;

    // A running camera track; fails when the device cannot be opened.
    virtual QCoro::Task<rtc::LocalVideoTrackPtr> createCameraTrack(rtc::CameraCaptureOptions options) = 0;
    // A microphone track; fails when the device cannot be opened.
    virtual QCoro::Task<rtc::LocalAudioTrackPtr> createMicrophoneTrack(rtc::AudioCaptureOptions options) = 0;
    // An unconnected room with the client's default options.
    virtual rtc::RoomPtr createRoom() = 0;

Q_SIGNALS:
    // The system's set of devices changed.
    void devicesChanged();
};

// The client in use: the real one unless a test installed another.
RoomClient& roomClient();
// Installs a client (not owned); nullptr goes back to the real one.
void setRoomClient(RoomClient* client);

}  // namespace lobby
