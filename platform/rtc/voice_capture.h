#pragma once

#include "platform/rtc/audio_samples.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/voice_processor.h"

#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <atomic>
#include <vector>

class QAudioDevice;
class QAudioSource;
class QIODevice;

namespace rtc {

// A microphone's way into the room, on the audio thread: the device (or the samples a
// caller feeds), clean-up by the voice processor, and one Opus packet per 20 ms while
// sending. Packets and meter blocks leave through queued signals.
class VoiceCapture : public QObject {
    Q_OBJECT
public:
    VoiceCapture(int inputRate, const AudioCaptureOptions& options);
    ~VoiceCapture() override;

    // On the audio thread. Opens the device for capture; false when it cannot be opened.
    bool openDevice(const QAudioDevice& device, const QAudioFormat& format);
    void closeDevice();
    // Samples at the input rate, in -1..1, as captured.
    void process(const QList<float>& samples);
    // One frame (voiceFrameSamples) that the room has just played: the echo to cancel.
    void analyzePlayed(const float* frame);

    // From any thread: packets are made only while sending (published and not muted).
    void setSending(bool on) { sending.store(on); }

signals:
    // Device capture only: raw samples for level meters, in blocks of about 20 ms.
    void meterBlock(const QList<float>& samples);
    void packetEncoded(const rtc::protocol::AudioPacket& packet);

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
