#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <vector>

namespace rtc {

// Sound inside the room client is mono float at one rate, cut in the codec's frames; the
// echo canceller works on halves of them.
inline constexpr int voiceSampleRate = 48000;
inline constexpr int voiceFrameSamples = voiceSampleRate / 50;   // 20 ms
inline constexpr int voiceChunkSamples = voiceSampleRate / 100;  // 10 ms

// Converts a mono stream from one sample rate to another by linear interpolation, keeping
// its position across calls so that blocks join without a click. Voice needs no better:
// devices almost always run at the room's own rate and then samples pass unchanged.
class Resampler {
public:
    Resampler(int fromRate, int toRate);

    // Appends the converted samples of `input` to `output`.
    void process(const float* input, qsizetype count, std::vector<float>& output);

private:
    double step;
    double position = 0;  // in input samples, relative to `previous`
    float previous = 0;
};

// `samples` (mono, in -1..1) written as interleaved frames of `format`, each sample copied
// to every channel.
void appendInFormat(const QAudioFormat& format, const float* samples, qsizetype count, QByteArray& output);

}  // namespace rtc
