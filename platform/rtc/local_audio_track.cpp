#include "platform/rtc/local_audio_track.h"

#include "platform/rtc/audio_thread.h"
#include "platform/rtc/devices.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/rtc_media.h"
#include "platform/rtc/track_stats.h"

namespace rtc {

QCoro::Task<std::shared_ptr<LocalAudioTrack>> LocalAudioTrack::createMicrophoneTrack(AudioCaptureOptions options)
{
    const RtcMedia* media = co_await loadRtcMedia();
    const std::optional<MediaDevice> selected = MediaDevices::instance().selectedAudioInput();
    const std::optional<QString> wanted =
        options.deviceId ? options.deviceId : (selected ? std::optional(selected->deviceId) : std::nullopt);
    const std::optional<MicrophoneChoice> device = media->findMicrophone(wanted);
    if (!device)
        throw RtcError(options.deviceId ? QStringLiteral("The microphone is not available.")
                                        : QStringLiteral("No microphone was found."));

    auto track = makeShared(new LocalAudioTrack(device->sampleRate, options));
    track->inputId = device->deviceId;
    bool opened = false;
    VoiceInput* capture = track->capture;
    // The device lives on the audio thread; opening it there takes a moment.
    QMetaObject::invokeMethod(
        capture, [capture, &opened, &device] { opened = capture->openDevice(device->deviceId); },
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
    , capture(rtcMedia().createVoiceInput(rate, captureOptions))
{
    capture->moveToThread(audioThread());
    QObject::connect(capture, &VoiceInput::meterBlock, this, [this](const QList<float>& samples) {
        if (!isStopped())
            emit samplesCaptured(samples);
    });
    QObject::connect(capture, &VoiceInput::packetEncoded, this, [this](const protocol::AudioPacket& packet) {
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
