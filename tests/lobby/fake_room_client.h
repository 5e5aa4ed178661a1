#pragma once

#include "app/screens/home/lobby_room_client.h"
#include "platform/rtc/rtc_error.h"

#include <QCoro/QCoroSignal>
#include <QSet>

// A device open waiting for the test's word.
class PendingOpen : public QObject {
    Q_OBJECT
public:
    std::optional<QString> deviceId;
    void settle(bool opens) { Q_EMIT settled(opens); }
Q_SIGNALS:
    void settled(bool opens);
};

// Devices whose opens a test scripts: which ids open, and whether an open answers at once
// or waits until the test settles it. Every track it hands out is kept (weakly) so a test
// can see whether the lobby released it.
class FakeRoomClient : public lobby::RoomClient {
    Q_OBJECT

public:
    QList<rtc::MediaDevice> mics;
    QList<rtc::MediaDevice> cameras;
    std::optional<rtc::MediaDevice> selectedAudio;
    std::optional<rtc::MediaDevice> selectedVideo;
    // Ids that open; the system default (no id) opens while defaultOpens is set.
    QSet<QString> working;
    bool defaultOpens = true;
    bool holdOpens = false;

    QList<std::optional<QString>> cameraRequests;
    QList<std::optional<QString>> micRequests;
    QList<PendingOpen*> pendingCameras;
    QList<PendingOpen*> pendingMics;
    QList<std::weak_ptr<rtc::LocalVideoTrack>> cameraTracks;
    QList<std::weak_ptr<rtc::LocalAudioTrack>> micTracks;
    QList<std::weak_ptr<rtc::Room>> rooms;

    // Copies: QCoro moves whatever a coroutine returns, members included.
    QCoro::Task<QList<rtc::MediaDevice>> audioInputs() override { co_return QList<rtc::MediaDevice>(mics); }
    QCoro::Task<QList<rtc::MediaDevice>> videoInputs() override { co_return QList<rtc::MediaDevice>(cameras); }
    std::optional<rtc::MediaDevice> selectedAudioInput() const override { return selectedAudio; }
    std::optional<rtc::MediaDevice> selectedVideoInput() const override { return selectedVideo; }
    QCoro::Task<void> selectAudioInput(rtc::MediaDevice device) override
    {
        selectedAudio = device;
        co_return;
    }
    void setSelectedVideoInput(rtc::MediaDevice device) override { selectedVideo = device; }

    QCoro::Task<rtc::LocalVideoTrackPtr> createCameraTrack(rtc::CameraCaptureOptions options) override
    {
        cameraRequests << options.deviceId;
        const bool opened = co_await opens(options.deviceId, pendingCameras);
        if (!opened)
            throw rtc::RtcError(QStringLiteral("No camera detected"));
        auto track = rtc::makeShared(
            new rtc::LocalVideoTrack(rtc::TrackSource::Camera, options.captureSize, options.frameRate, options.maxBitrate));
        cameraTracks << track;
        co_return track;
    }
    QCoro::Task<rtc::LocalAudioTrackPtr> createMicrophoneTrack(rtc::AudioCaptureOptions options) override
    {
        micRequests << options.deviceId;
        const bool opened = co_await opens(options.deviceId, pendingMics);
        if (!opened)
            throw rtc::RtcError(QStringLiteral("No microphone detected"));
        auto track = rtc::makeShared(new rtc::LocalAudioTrack());
        micTracks << track;
        co_return track;
    }
    rtc::RoomPtr createRoom() override
    {
        auto room = rtc::Room::create();
        rooms << room;
        Q_EMIT roomCreated();
        return room;
    }

    void unplug(const QString& id)
    {
        working.remove(id);
        cameras.removeIf([&](const rtc::MediaDevice& device) { return device.deviceId == id; });
        mics.removeIf([&](const rtc::MediaDevice& device) { return device.deviceId == id; });
        Q_EMIT devicesChanged();
    }

    // Tracks handed out and not yet stopped.
    template <typename Track>
    static int running(const QList<std::weak_ptr<Track>>& tracks)
    {
        int count = 0;
        for (const auto& held : tracks) {
            if (const auto track = held.lock(); track && !track->isStopped())
                ++count;
        }
        return count;
    }

Q_SIGNALS:
    void roomCreated();

private:
    QCoro::Task<bool> opens(std::optional<QString> deviceId, QList<PendingOpen*>& queue)
    {
        const bool available = deviceId ? working.contains(*deviceId) : defaultOpens;
        if (!holdOpens)
            co_return available;
        auto* pending = new PendingOpen;
        pending->setParent(this);
        pending->deviceId = deviceId;
        queue << pending;
        co_return co_await qCoro(pending, &PendingOpen::settled);
    }
};

inline rtc::MediaDevice camera(const QString& id, const QString& label = {})
{
    return {id, label.isEmpty() ? id : label, rtc::MediaDevice::Kind::VideoInput};
}
inline rtc::MediaDevice microphone(const QString& id, const QString& label = {})
{
    return {id, label.isEmpty() ? id : label, rtc::MediaDevice::Kind::AudioInput};
}
