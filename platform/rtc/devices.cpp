#include "platform/rtc/devices.h"

#include "platform/rtc/rtc_error.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

namespace rtc {

namespace {

MediaDevice fromAudio(const QAudioDevice& device)
{
    return {QString::fromUtf8(device.id()), device.description(), MediaDevice::Kind::AudioInput};
}

MediaDevice fromCamera(const QCameraDevice& device)
{
    return {QString::fromUtf8(device.id()), device.description(), MediaDevice::Kind::VideoInput};
}

}  // namespace

MediaDevices& MediaDevices::instance()
{
    static MediaDevices* devices = new MediaDevices(QCoreApplication::instance());
    return *devices;
}

MediaDevices::MediaDevices(QObject* parent)
    : QObject(parent)
{
    auto* system = new QMediaDevices(this);
    QObject::connect(system, &QMediaDevices::audioInputsChanged, this, &MediaDevices::changed);
    QObject::connect(system, &QMediaDevices::videoInputsChanged, this, &MediaDevices::changed);
    QObject::connect(system, &QMediaDevices::audioOutputsChanged, this, &MediaDevices::outputsChanged);
}

QCoro::Task<QList<MediaDevice>> MediaDevices::audioInputs()
{
    QList<MediaDevice> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append(fromAudio(device));
    co_return devices;
}

QCoro::Task<QList<MediaDevice>> MediaDevices::videoInputs()
{
    QList<MediaDevice> devices;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        devices.append(fromCamera(device));
    co_return devices;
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
