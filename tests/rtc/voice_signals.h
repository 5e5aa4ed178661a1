#pragma once

#include "platform/rtc/audio_samples.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <numbers>

// Generated sound for the voice pipeline's tests and benches, and the measures they take
// of what comes out.
namespace voice {

constexpr int rate = rtc::voiceSampleRate;
constexpr int frame = rtc::voiceFrameSamples;

inline QList<float> tone(double frequency, double amplitude, double seconds)
{
    QList<float> samples(qsizetype(seconds * rate));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

// Voiced speech in outline: a pitch that wanders between about 110 and 190 Hz, harmonics
// falling off up to 4 kHz, and syllables four times a second with short pauses.
inline QList<float> speechLike(double seconds, double amplitude = 0.5)
{
    QList<float> samples(qsizetype(seconds * rate));
    double phase = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const double pitch = 150 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / rate;
        double value = 0;
        for (int harmonic = 1; harmonic * pitch < 4000; ++harmonic)
            value += std::sin(harmonic * phase) / harmonic;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t));
        samples[i] = float(amplitude * 0.5 * value * std::sqrt(syllable));
    }
    return samples;
}

inline double energy(const float* samples, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

inline double rms(const QList<float>& samples, qsizetype from, qsizetype count)
{
    count = std::min(count, samples.size() - from);
    return count > 0 ? std::sqrt(energy(samples.constData() + from, count) / double(count)) : 0.0;
}

inline float peak(const QList<float>& samples)
{
    float highest = 0;
    for (float sample : samples)
        highest = std::max(highest, std::abs(sample));
    return highest;
}

// Strength of one frequency in a stretch (Goertzel), as an amplitude.
inline double amplitudeAt(const QList<float>& samples, qsizetype from, qsizetype count, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(0.0, power)) / double(count);
}

struct Alignment {
    qsizetype lag = -1;     // samples by which the output trails the input
    double snrDb = -100;    // of the output against the input scaled by its best gain
};

// Where the input shows up in the output, and how cleanly. The lag is looked for up to
// `maxLag`: first roughly, where the output's sound starts, then exactly by correlation.
// Measured over `length` samples from `from` in the input.
inline Alignment align(const QList<float>& input, const QList<float>& output, qsizetype from, qsizetype length,
                       qsizetype maxLag)
{
    const qsizetype inputStart = std::find_if(input.begin(), input.end(), [](float v) { return std::abs(v) > 0.01f; })
                                 - input.begin();
    const qsizetype outputStart =
        std::find_if(output.begin(), output.end(), [](float v) { return std::abs(v) > 0.01f; }) - output.begin();
    const qsizetype rough = outputStart - inputStart;
    Alignment best;
    double bestScore = -1;
    for (qsizetype lag = std::max<qsizetype>(0, rough - frame); lag <= std::min(maxLag, rough + frame); ++lag) {
        if (from + lag + length > output.size())
            break;
        double cross = 0;
        for (qsizetype i = from; i < from + length; ++i)
            cross += double(input[i]) * output[i + lag];
        if (cross > bestScore) {
            bestScore = cross;
            best.lag = lag;
        }
    }
    if (best.lag < 0)
        return best;
    const double reference = energy(input.constData() + from, length);
    const double gain = bestScore / reference;
    double noise = 0;
    for (qsizetype i = from; i < from + length; ++i) {
        const double error = output[i + best.lag] - gain * input[i];
        noise += error * error;
    }
    best.snrDb = 10 * std::log10(gain * gain * reference / std::max(noise, 1e-12));
    return best;
}

}  // namespace voice
