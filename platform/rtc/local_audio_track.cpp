#include "platform/rtc/local_audio_track.h"

#include "platform/rtc/audio_thread.h"
#include "platform/rtc/devices.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/track_stats.h"
#include "platform/rtc/voice_capture.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace rtc {

namespace {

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

    auto track = makeShared(new LocalAudioTrack(format.sampleRate(), options));
    track->inputId = QString::fromUtf8(device->id());
    bool opened = false;
    VoiceCapture* capture = track->capture;
    // The device lives on the audio thread; opening it there takes a moment.
    QMetaObject::invokeMethod(
        capture, [capture, &opened, &device, &format] { opened = capture->openDevice(*device, format); },
        Qt::BlockingQueuedConnection);
    if (!opened) {
        co_await track->stop();
        throw RtcError(QStringLiteral("The microphone could not be opened."));
    }
    co_return track;
}

LocalAudioTrack::LocalAudioTrack(int sampleRate, AudioCaptureOptions options)
    : Track(TrackKind::Audio, TrackSource::Microphone)
    , rate(sampleRate > 0 ? sampleRate : 48000)
    , captureOptions(std::move(options))
    , capture(new VoiceCapture(rate, captureOptions))
{
    capture->moveToThread(audioThread());
    QObject::connect(capture, &VoiceCapture::meterBlock, this, [this](const QList<float>& samples) {
        if (!isStopped())
            emit samplesCaptured(samples);
    });
    QObject::connect(capture, &VoiceCapture::packetEncoded, this, [this](const protocol::AudioPacket& packet) {
        if (!isStopped())
            emit packetEncoded(packet);
    });
}

LocalAudioTrack::~LocalAudioTrack()
{
    release();
    capture->deleteLater();
}

void LocalAudioTrack::feedSamples(const QList<float>& samples)
{
    if (isStopped() || samples.isEmpty())
        return;
    emit samplesCaptured(samples);
    QMetaObject::invokeMethod(capture, [capture = capture, samples] { capture->process(samples); },
                              Qt::QueuedConnection);
}

void LocalAudioTrack::setSending(bool on)
{
    capture->setSending(on && !isStopped());
}

void LocalAudioTrack::release()
{
    capture->setSending(false);
    QMetaObject::invokeMethod(capture, [capture = capture] { capture->closeDevice(); }, Qt::QueuedConnection);
}

void LocalAudioTrack::reportStats(std::optional<double> roundTripSeconds)
{
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->audioSenderStats(SenderStats{roundTripSeconds});
}

}  // namespace rtc
