#include "platform/rtc/audio_samples.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace rtc {

Resampler::Resampler(int fromRate, int toRate)
    : step(double(qMax(1, fromRate)) / double(qMax(1, toRate)))
{
}

void Resampler::process(const float* input, qsizetype count, std::vector<float>& output)
{
    if (step == 1.0) {
        output.insert(output.end(), input, input + count);
        return;
    }
    // Position 0 is `previous` (the last sample of the block before), 1 the first of this.
    while (position < double(count)) {
        const auto index = qsizetype(std::floor(position));
        const float before = index == 0 ? previous : input[index - 1];
        const float after = input[index];
        const double fraction = position - double(index);
        output.push_back(float(before + (after - before) * fraction));
        position += step;
    }
    position -= double(count);
    if (count > 0)
        previous = input[count - 1];
}

void appendInFormat(const QAudioFormat& format, const float* samples, qsizetype count, QByteArray& output)
{
    const int channels = qMax(1, format.channelCount());
    const int bytes = format.bytesPerSample();
    const qsizetype start = output.size();
    output.resize(start + count * channels * bytes);
    char* at = output.data() + start;
    for (qsizetype i = 0; i < count; ++i) {
        const float value = std::clamp(std::isfinite(samples[i]) ? samples[i] : 0.0f, -1.0f, 1.0f);
        char sample[4] = {};
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8: {
            const quint8 converted = quint8(std::lround(value * 127.0f) + 128);
            std::memcpy(sample, &converted, 1);
            break;
        }
        case QAudioFormat::Int16: {
            const qint16 converted = qint16(std::lround(value * 32767.0f));
            std::memcpy(sample, &converted, 2);
            break;
        }
        case QAudioFormat::Int32: {
            const qint32 converted = qint32(std::llround(double(value) * 2147483647.0));
            std::memcpy(sample, &converted, 4);
            break;
        }
        case QAudioFormat::Float:
            std::memcpy(sample, &value, 4);
            break;
        default:
            break;
        }
        for (int channel = 0; channel < channels; ++channel, at += bytes)
            std::memcpy(at, sample, size_t(bytes));
    }
}

}  // namespace rtc
