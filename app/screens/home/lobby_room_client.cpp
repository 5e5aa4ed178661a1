#include "app/screens/home/lobby_room_client.h"

namespace lobby {

namespace {

class SystemRoomClient : public RoomClient {
public:
    SystemRoomClient()
    {
        connect(&rtc::MediaDevices::instance(), &rtc::MediaDevices::changed, this, &RoomClient::devicesChanged);
    }

    QCoro::Task<QList<rtc::MediaDevice>> audioInputs() override
    {
        co_return co_await rtc::MediaDevices::instance().audioInputs();
    }
    QCoro::Task<QList<rtc::MediaDevice>> videoInputs() override
    {
        co_return co_await rtc::MediaDevices::instance().videoInputs();
    }
    std::optional<rtc::MediaDevice> selectedAudioInput() const override
    {
        return rtc::MediaDevices::instance().selectedAudioInput();
    }
    std::optional<rtc::MediaDevice> selectedVideoInput() const override
    {
        return rtc::MediaDevices::instance().selectedVideoInput();
    }
    QCoro::Task<void> selectAudioInput(rtc::MediaDevice device) override
    {
        co_await rtc::MediaDevices::instance().selectAudioInput(std::move(device));
    }
    void setSelectedVideoInput(rtc::MediaDevice device) override
    {
        rtc::MediaDevices::instance().setSelectedVideoInput(std::move(device));
    }
    QCoro::Task<rtc::LocalVideoTrackPtr> createCameraTrack(rtc::CameraCaptureOptions options) override
    {
        co_return co_await rtc::LocalVideoTrack::createCameraTrack(std::move(options));
    }
    QCoro::Task<rtc::LocalAudioTrackPtr> createMicrophoneTrack(rtc::AudioCaptureOptions options) override
    {
        co_return co_await rtc::LocalAudioTrack::createMicrophoneTrack(std::move(options));
    }
    rtc::RoomPtr createRoom() override { return rtc::Room::create(); }
};

RoomClient* installed = nullptr;

}  // namespace

RoomClient& roomClient()
{
    if (installed)
        return *installed;
    static SystemRoomClient* system = new SystemRoomClient;  // lives as long as the process
    return *system;
}

void setRoomClient(RoomClient* client)
{
    installed = client;
}

}  // namespace lobby
