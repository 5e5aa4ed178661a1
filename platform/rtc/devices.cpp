#include "platform/rtc/devices.h"

#include "platform/rtc/rtc_error.h"
#include "platform/rtc/rtc_media.h"

#include <QCoreApplication>

namespace rtc {

MediaDevices& MediaDevices::instance()
{
    static MediaDevices* devices = new MediaDevices(QCoreApplication::instance());
    return *devices;
}

MediaDevices::MediaDevices(QObject* parent)
    : QObject(parent)
{
    watchSystem();
}

QCoro::Task<void> MediaDevices::watchSystem()
{
    try {
        const RtcMedia* media = co_await loadRtcMedia();
        media->watchDevices(this, [this] { emit changed(); }, [this] { emit outputsChanged(); });
    } catch (const RtcError&) {
        // Without the media there is nothing to watch: listing the devices tells why.
    }
}

QCoro::Task<QList<MediaDevice>> MediaDevices::audioInputs()
{
    const RtcMedia* media = co_await loadRtcMedia();
    co_return media->audioInputs();
}

QCoro::Task<QList<MediaDevice>> MediaDevices::videoInputs()
{
    const RtcMedia* media = co_await loadRtcMedia();
    co_return media->videoInputs();
}

QCoro::Task<void> MediaDevices::selectAudioInput(MediaDevice device)
{
    const QList<MediaDevice> present = co_await audioInputs();
    if (!present.contains(device))
        throw RtcError(QStringLiteral("The microphone is not available."));
    selectedAudio = device;
}

void MediaDevices::setSelectedVideoInput(std::optional<MediaDevice> device)
{
    selectedVideo = std::move(device);
}

}  // namespace rtc
