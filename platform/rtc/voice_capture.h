#pragma once

#include "platform/rtc/audio_samples.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/rtc_media.h"
#include "platform/rtc/voice_processor.h"

#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <atomic>
#include <vector>

class QAudioSource;
class QIODevice;

namespace rtc {

// A microphone's way into the room, on the audio thread: the device (or the samples a
// caller feeds), clean-up by the voice processor, and one Opus packet per 20 ms while
// sending. Packets and meter blocks leave through queued signals.
class VoiceCapture : public VoiceInput {
    Q_OBJECT
public:
    VoiceCapture(int inputRate, const AudioCaptureOptions& options);
    ~VoiceCapture() override;

    // The device's id as the system's devices list it (see system_devices.h).
    bool openDevice(const QString& deviceId) override;
    void closeDevice() override;
    void process(const QList<float>& samples) override;
    // `frame` holds voiceFrameSamples.
    void analyzePlayed(const float* frame) override;
    void setSending(bool on) override { sending.store(on); }

private:
    void readDevice();

    std::atomic<bool> sending{false};
    Resampler resampler;
    VoiceProcessor processor;
    VoiceEncoder encoder;
    std::vector<float> pending;
    std::vector<float> frame;
    quint16 sequence = 0;
    QAudioFormat format;
    QAudioSource* source = nullptr;
    QIODevice* input = nullptr;
};

}  // namespace rtc
