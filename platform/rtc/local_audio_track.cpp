#include "platform/rtc/local_audio_track.h"

#include "platform/rtc/devices.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/track_stats.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace rtc {

namespace {

// Meter blocks of about 20 ms at 48 kHz.
constexpr qsizetype blockSamples = 1024;

std::optional<QAudioDevice> findInput(const std::optional<QString>& wanted)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty())
        return std::nullopt;
    const std::optional<QString> id =
        wanted ? wanted : (MediaDevices::instance().selectedAudioInput()
                               ? std::optional(MediaDevices::instance().selectedAudioInput()->deviceId)
                               : std::nullopt);
    if (!id)
        return QMediaDevices::defaultAudioInput().isNull() ? inputs.first() : QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& device : inputs) {
        if (QString::fromUtf8(device.id()) == *id)
            return device;
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::shared_ptr<LocalAudioTrack>> LocalAudioTrack::createMicrophoneTrack(AudioCaptureOptions options)
{
    const std::optional<QAudioDevice> device = findInput(options.deviceId);
    if (!device)
        throw RtcError(options.deviceId ? QStringLiteral("The microphone is not available.")
                                        : QStringLiteral("No microphone was found."));

    QAudioFormat format = device->preferredFormat();
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device->isFormatSupported(format))
        format = device->preferredFormat();

    auto track = makeShared(new LocalAudioTrack(format.sampleRate()));
    track->inputId = QString::fromUtf8(device->id());
    track->captureOptions = options;
    track->format = format;
    track->source = new QAudioSource(*device, format, track.get());
    track->input = track->source->start();
    if (!track->input || track->source->error() != QAudio::NoError) {
        co_await track->stop();
        throw RtcError(QStringLiteral("The microphone could not be opened."));
    }
    QObject::connect(track->input, &QIODevice::readyRead, track.get(), &LocalAudioTrack::readDevice);
    co_return track;
}

LocalAudioTrack::LocalAudioTrack(int sampleRate)
    : Track(TrackKind::Audio, TrackSource::Microphone)
    , rate(sampleRate > 0 ? sampleRate : 48000)
{
}

LocalAudioTrack::~LocalAudioTrack()
{
    release();
}

void LocalAudioTrack::feedSamples(const QList<float>& samples)
{
    if (!isStopped() && !samples.isEmpty())
        emit samplesCaptured(samples);
}

void LocalAudioTrack::readDevice()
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
    for (qsizetype at = 0; at < samples.size(); at += blockSamples)
        feedSamples(samples.mid(at, blockSamples));
}

void LocalAudioTrack::release()
{
    if (source) {
        source->stop();
        source->deleteLater();
        source = nullptr;
        input = nullptr;
    }
}

void LocalAudioTrack::reportStats(std::optional<double> roundTripSeconds)
{
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->audioSenderStats(SenderStats{roundTripSeconds});
}

}  // namespace rtc
