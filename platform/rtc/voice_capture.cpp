#include "platform/rtc/voice_capture.h"

#include "platform/rtc/system_devices.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDateTime>

namespace rtc {

namespace {

// Meter blocks of about 20 ms at 48 kHz.
constexpr qsizetype meterBlockSamples = 1024;

}  // namespace

VoiceCapture::VoiceCapture(int inputRate, const AudioCaptureOptions& options)
    : resampler(inputRate, voiceSampleRate)
    , processor(options)
{
    frame.reserve(voiceFrameSamples);
}

VoiceCapture::~VoiceCapture()
{
    closeDevice();
}

bool VoiceCapture::openDevice(const QString& deviceId)
{
    const std::optional<QAudioDevice> device = systemMicrophone(deviceId);
    if (!device)
        return false;
    format = microphoneFormat(*device);
    source = new QAudioSource(*device, format, this);
    // Small device buffers: what waits there is delay the others hear.
    source->setBufferSize(format.bytesForDuration(40'000));
    input = source->start();
    if (!input || source->error() != QAudio::NoError) {
        closeDevice();
        return false;
    }
    QObject::connect(input, &QIODevice::readyRead, this, &VoiceCapture::readDevice);
    return true;
}

void VoiceCapture::closeDevice()
{
    if (!source)
        return;
    source->stop();
    delete source;
    source = nullptr;
    input = nullptr;
}

void VoiceCapture::readDevice()
{
    if (!input)
        return;
    const QByteArray bytes = input->readAll();
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes <= 0)
        return;
    QList<float> samples;
    samples.reserve(bytes.size() / frameBytes);
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        samples.append(format.normalizedSampleValue(bytes.constData() + at));
    for (qsizetype at = 0; at < samples.size(); at += meterBlockSamples)
        emit meterBlock(samples.mid(at, meterBlockSamples));
    process(samples);
}

void VoiceCapture::process(const QList<float>& samples)
{
    if (!sending.load()) {
        pending.clear();
        frame.clear();
        return;
    }
    resampler.process(samples.constData(), samples.size(), pending);
    std::size_t used = 0;
    for (; pending.size() - used >= std::size_t(voiceChunkSamples); used += voiceChunkSamples) {
        float* chunk = pending.data() + used;
        processor.processCaptured(chunk);
        frame.insert(frame.end(), chunk, chunk + voiceChunkSamples);
        if (frame.size() < std::size_t(voiceFrameSamples))
            continue;
        QByteArray payload = encoder.encode(frame.data());
        frame.clear();
        if (!payload.isEmpty())
            emit packetEncoded({sequence++, QDateTime::currentMSecsSinceEpoch(), std::move(payload)});
    }
    pending.erase(pending.begin(), pending.begin() + qsizetype(used));
}

void VoiceCapture::analyzePlayed(const float* played)
{
    processor.analyzePlayed(played);
    processor.analyzePlayed(played + voiceChunkSamples);
}

}  // namespace rtc
