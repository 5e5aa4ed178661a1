#include "platform/rtc/system_devices.h"

#include <QMediaDevices>

namespace rtc {

namespace {

// The device with the wanted id; with none wanted, the preferred one, else the first.
template <typename Device>
std::optional<Device> pick(const QList<Device>& devices, const Device& preferred, const std::optional<QString>& wanted)
{
    if (devices.isEmpty())
        return std::nullopt;
    if (!wanted)
        return preferred.isNull() ? devices.first() : preferred;
    for (const Device& device : devices) {
        if (QString::fromUtf8(device.id()) == *wanted)
            return device;
    }
    return std::nullopt;
}

}  // namespace

QList<MediaDevice> systemAudioInputs()
{
    QList<MediaDevice> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(device.id()), device.description(), MediaDevice::Kind::AudioInput});
    return devices;
}

QList<MediaDevice> systemVideoInputs()
{
    QList<MediaDevice> devices;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        devices.append({QString::fromUtf8(device.id()), device.description(), MediaDevice::Kind::VideoInput});
    return devices;
}

void watchSystemDevices(QObject* owner, std::function<void()> inputsChanged, std::function<void()> outputsChanged)
{
    auto* system = new QMediaDevices(owner);
    QObject::connect(system, &QMediaDevices::audioInputsChanged, owner, inputsChanged);
    QObject::connect(system, &QMediaDevices::videoInputsChanged, owner, inputsChanged);
    QObject::connect(system, &QMediaDevices::audioOutputsChanged, owner, std::move(outputsChanged));
}

std::optional<QAudioDevice> systemMicrophone(const std::optional<QString>& deviceId)
{
    return pick(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceId);
}

QAudioFormat microphoneFormat(const QAudioDevice& device)
{
    QAudioFormat format = device.preferredFormat();
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    return format;
}

std::optional<MicrophoneChoice> findSystemMicrophone(const std::optional<QString>& deviceId)
{
    const std::optional<QAudioDevice> device = systemMicrophone(deviceId);
    if (!device)
        return std::nullopt;
    return MicrophoneChoice{QString::fromUtf8(device->id()), microphoneFormat(*device).sampleRate()};
}

std::optional<QCameraDevice> systemCamera(const std::optional<QString>& deviceId)
{
    return pick(QMediaDevices::videoInputs(), QMediaDevices::defaultVideoInput(), deviceId);
}

}  // namespace rtc
