#pragma once

#include "platform/rtc/devices.h"
#include "platform/rtc/rtc_media.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QCameraDevice>
#include <functional>
#include <optional>

namespace rtc {

// The machine's microphones and cameras as Qt Multimedia sees them, for the room's media.
// An id names a device as the lists give it; no id: the system's default (else the first).
QList<MediaDevice> systemAudioInputs();
QList<MediaDevice> systemVideoInputs();
void watchSystemDevices(QObject* owner, std::function<void()> inputsChanged, std::function<void()> outputsChanged);

std::optional<QAudioDevice> systemMicrophone(const std::optional<QString>& deviceId);
// Mono float when the device takes it, else what it prefers.
QAudioFormat microphoneFormat(const QAudioDevice& device);
std::optional<MicrophoneChoice> findSystemMicrophone(const std::optional<QString>& deviceId);

std::optional<QCameraDevice> systemCamera(const std::optional<QString>& deviceId);

}  // namespace rtc
