#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/track.h"

#include <QAudioFormat>
#include <QList>

class QAudioSource;
class QIODevice;

namespace rtc {

// The microphone. Its samples (mono float, `sampleRate()` per second) are offered to
// level meters through `samplesCaptured`; the embedded room carries no sound.
class LocalAudioTrack : public Track {
    Q_OBJECT
public:
    // Opens the microphone (options.deviceId, else the client's selected input, else the
    // system default). Fails with RtcError when there is none or it cannot be opened.
    static QCoro::Task<std::shared_ptr<LocalAudioTrack>> createMicrophoneTrack(AudioCaptureOptions options = {});

    // A microphone track that is fed through `feedSamples` rather than a device.
    explicit LocalAudioTrack(int sampleRate = 48000);
    ~LocalAudioTrack() override;

    int sampleRate() const { return rate; }
    QString deviceId() const { return inputId; }
    AudioCaptureOptions options() const { return captureOptions; }

    // Hands captured samples on to the level meters (no-op once stopped).
    void feedSamples(const QList<float>& samples);

signals:
    void samplesCaptured(const QList<float>& samples);

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;
    void release() override;

private:
    void readDevice();

    int rate;
    QString inputId;
    AudioCaptureOptions captureOptions;
    QAudioFormat format;
    QAudioSource* source = nullptr;
    QIODevice* input = nullptr;
};

using LocalAudioTrackPtr = std::shared_ptr<LocalAudioTrack>;

}  // namespace rtc
