#include "platform/rtc/voice_capture.h"

#include "platform/rtc/system_devices.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDateTime>
#include <utility>

namespace rtc {

namespace {

// How often the device is asked for sound while none waits to be sent.
constexpr int devicePollMs = 10;

}  // namespace

VoiceCapture::VoiceCapture(int inputRate, const AudioCaptureOptions& options)
    : resampler(inputRate, voiceSampleRate)
    , processor(options)
    , beat(this)
{
    frame.reserve(voiceFrameSamples);
    steady.start();
    beat.setSingleShot(true);
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, this, &VoiceCapture::readDevice);
}

VoiceCapture::~VoiceCapture()
{
    closeDevice();
}

bool VoiceCapture::openDevice(const QString& deviceId)
{
    closeDevice();
    const std::optional<QAudioDevice> device = systemMicrophone(deviceId);
    if (!device)
        return false;
    format = microphoneFormat(*device);
    source = new QAudioSource(*device, format);
    // Small device buffers: what waits there is delay the others hear. The sound server
    // may still hand over larger blocks; the pacer evens them out.
    source->setBufferSize(format.bytesForDuration(40'000));
    input = source->start();
    if (!input || source->error() != QAudio::NoError) {
        closeDevice();
        return false;
    }
    deviceFrameSamples = qMax(1, format.sampleRate() / 50);
    QObject::connect(input, &QIODevice::readyRead, this, &VoiceCapture::readDevice);
    // A device that went away (unplugged, its server gone) ends in an error; the lesson
    // goes on without it.
    QObject::connect(source, &QAudioSource::stateChanged, this, &VoiceCapture::closeOnDeviceFailure);
    readDevice();
    return true;
}

void VoiceCapture::closeOnDeviceFailure()
{
    if (source
        && (source->error() == QAudio::OpenError || source->error() == QAudio::IOError
            || source->error() == QAudio::FatalError))
        closeDevice();
}

void VoiceCapture::closeDevice()
{
    beat.stop();
    pacer.reset();
    captured.clear();
    // Let go first: a close that comes back in while this one is under way finds nothing.
    QAudioSource* closing = std::exchange(source, nullptr);
    if (const QPointer<QIODevice> reading = std::exchange(input, nullptr))
        reading->disconnect(this);
    if (!closing)
        return;
    closing->disconnect(this);
    closing->stop();
    closing->deleteLater();
}

void VoiceCapture::readDevice()
{
    if (!input)
        return;
    const QByteArray bytes = input->readAll();
    const int frameBytes = format.bytesPerFrame();
    if (frameBytes > 0 && bytes.size() >= frameBytes) {
        // What was due goes first: the frames still waiting then are what this block did
        // not need to come for.
        releaseDue();
        pacer.arrived(steady.elapsed(), waitingFrames());
        for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
            captured.push_back(format.normalizedSampleValue(bytes.constData() + at));
    }
    releaseDue();
    // The device is asked on this beat too: the toolkit looks for its blocks only now and
    // then, and a block found late leaves a gap in what the others hear.
    const std::optional<qint64> due = pacer.nextDueMs(waitingFrames());
    beat.start(due ? int(qBound<qint64>(0, *due - steady.elapsed(), qint64(devicePollMs))) : devicePollMs);
}

qsizetype VoiceCapture::waitingFrames() const
{
    return deviceFrameSamples > 0 ? qsizetype(captured.size()) / deviceFrameSamples : 0;
}

void VoiceCapture::releaseDue()
{
    for (qsizetype leaving = pacer.release(steady.elapsed(), waitingFrames()); leaving > 0; --leaving) {
        QList<float> samples(captured.begin(), captured.begin() + deviceFrameSamples);
        captured.erase(captured.begin(), captured.begin() + deviceFrameSamples);
        emit meterBlock(samples);
        process(samples);
    }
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
