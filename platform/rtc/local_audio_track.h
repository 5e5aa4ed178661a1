#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/track.h"

#include <QList>

namespace rtc {

class VoiceInput;

// The microphone. Its samples (mono float, `sampleRate()` per second) are offered to
// level meters through `samplesCaptured`. Capture, clean-up (the capture options) and
// encoding run on the audio thread; while the room sends it, each 20 ms of sound comes
// out as one `packetEncoded`.
class LocalAudioTrack : public Track {
    Q_OBJECT
public:
    // Opens the microphone (options.deviceId, else the client's selected input, else the
    // system default). Fails with RtcError when there is none or it cannot be opened.
    static QCoro::Task<std::shared_ptr<LocalAudioTrack>> createMicrophoneTrack(AudioCaptureOptions options = {});

    // A microphone track that is fed through `feedSamples` rather than a device. It needs
    // the room's media: blocks until that is loaded; throws RtcError when it cannot be.
    explicit LocalAudioTrack(int sampleRate = 48000, AudioCaptureOptions options = {});
    ~LocalAudioTrack() override;

    int sampleRate() const { return rate; }
    QString deviceId() const { return inputId; }
    AudioCaptureOptions options() const { return captureOptions; }

    // Hands captured samples on to the level meters and, while sending, to the encoder
    // (no-op once stopped).
    void feedSamples(const QList<float>& samples);

    // Whether packets are made: the room switches it with publishing and muting.
    void setSending(bool on);
    // The capture's far-end input (for the room's playout); it lives on the audio thread.
    VoiceInput* voiceCapture() const { return capture; }

signals:
    void samplesCaptured(const QList<float>& samples);
    void packetEncoded(const rtc::protocol::AudioPacket& packet);

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;
    void release() override;

private:
    int rate;
    QString inputId;
    AudioCaptureOptions captureOptions;
    VoiceInput* capture;
};

using LocalAudioTrackPtr = std::shared_ptr<LocalAudioTrack>;

}  // namespace rtc
