#pragma once

#include "platform/rtc/audio_samples.h"
#include "platform/rtc/capture_pacer.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/rtc_media.h"
#include "platform/rtc/voice_processor.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>
#include <vector>

class QAudioSource;
class QIODevice;

namespace rtc {

// A microphone's way into the room, on the audio thread: the device (or the samples a
// caller feeds), clean-up by the voice processor, and one Opus packet per 20 ms while
// sending. Packets and meter blocks leave through queued signals. The device is read on
// a beat of the audio thread's own, and what it delivers goes on through a pacer, in
// 20 ms frames at the pace of real time, whatever the size of the device's blocks; fed
// samples go on as they come.
//
// The device's objects run the event loop inside their destructors (Qt's sound server
// client does), so they are closed and let go of here and deleted later from the top of
// the audio thread's loop: no call of ours is ever under way when that loop runs.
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
    void releaseDue();
    void closeOnDeviceFailure();
    qsizetype waitingFrames() const;

    std::atomic<bool> sending{false};
    Resampler resampler;
    VoiceProcessor processor;
    VoiceEncoder encoder;
    std::vector<float> pending;
    std::vector<float> frame;
    quint16 sequence = 0;
    QAudioFormat format;
    QAudioSource* source = nullptr;
    // The source's own reading device: the source deletes it when its server goes away.
    QPointer<QIODevice> input;
    // Device samples waiting for their turn, at the device's rate, first channel only.
    std::deque<float> captured;
    qsizetype deviceFrameSamples = 0;
    CapturePacer pacer;
    QElapsedTimer steady;
    // While the device is open: the next frame's turn, else the next look at the device.
    QTimer beat;
};

}  // namespace rtc
