#include "platform/rtc/voice_playout.h"

#include "platform/rtc/audio_samples.h"
#include "platform/rtc/audio_thread.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

namespace rtc {

namespace {

// The mix stays below full scale: a louder sum is turned down at once and comes back up
// over about half a second, so two voices at once are never clipped.
constexpr float mixCeiling = 0.95f;
constexpr float gainRecovery = 0.05f;
// The loudspeaker's own buffer: delay everyone hears, and the margin against a late beat.
constexpr qint64 deviceBufferMicros = 60'000;
constexpr int deviceRetryMs = 2000;
// The loudspeaker's pulls whose largest sets how far ahead the voices are kept: a couple
// of seconds of them. Frames taken less than `pullGapMs` apart belong to one pull.
constexpr std::size_t recentPullCount = 30;
constexpr qint64 pullGapMs = 5;

}  // namespace

// The loudspeaker's source: takes the mix a frame at a time and hands it over in the
// device's own format.
class MixedVoiceDevice : public QIODevice {
public:
    MixedVoiceDevice(VoicePlayout& playout, const QAudioFormat& format)
        : playout(playout)
        , format(format)
        , resampler(voiceSampleRate, format.sampleRate())
    {
        // Unbuffered: the toolkit's own buffer would take several frames ahead at once,
        // and every frame mixed early is delay.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return ready.size() + format.bytesForDuration(deviceBufferMicros); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frameBytes = qMax(1, format.bytesPerFrame());
        const qint64 wanted = maxSize / frameBytes * frameBytes;
        std::vector<float> frame(voiceFrameSamples);
        std::vector<float> converted;
        while (ready.size() < wanted) {
            playout.noteDeviceFrame();
            playout.mixFrame(frame.data());
            converted.clear();
            resampler.process(frame.data(), voiceFrameSamples, converted);
            appendInFormat(format, converted.data(), qsizetype(converted.size()), ready);
        }
        std::copy_n(ready.constData(), wanted, data);
        ready.remove(0, wanted);
        return wanted;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    VoicePlayout& playout;
    QAudioFormat format;
    Resampler resampler;
    QByteArray ready;
};

VoicePlayout::VoicePlayout(bool useDevice)
    : useDevice(useDevice)
    , retry(this)
{
    steady.start();
    retry.setInterval(deviceRetryMs);
    retry.setSingleShot(true);
    QObject::connect(&retry, &QTimer::timeout, this, &VoicePlayout::openDevice);
    moveToThread(audioThread());
    if (useDevice)
        post([this] { openDevice(); });
}

VoicePlayout::~VoicePlayout()
{
    closeDevice();
}

void VoicePlayout::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void VoicePlayout::addStream(const QString& sid)
{
    post([this, sid] {
        if (!streams.contains(sid))
            streams.insert(sid, std::make_shared<Stream>());
    });
}

void VoicePlayout::removeStream(const QString& sid)
{
    post([this, sid] { streams.remove(sid); });
}

void VoicePlayout::receive(const QString& sid, const protocol::AudioPacket& packet)
{
    const qint64 arrival = steady.elapsed();
    post([this, sid, packet, arrival] {
        // A packet of a stream that is gone (its owner left) finds nothing here.
        if (const std::shared_ptr<Stream> stream = streams.value(sid))
            stream->buffer.push(packet.sequence, packet.payload, arrival);
    });
}

void VoicePlayout::attachCapture(VoiceInput* capture)
{
    post([this, held = QPointer<VoiceInput>(capture)] {
        if (held && !captures.contains(held))
            captures.append(held);
    });
}

void VoicePlayout::detachCapture(VoiceInput* capture)
{
    post([this, capture] { captures.removeIf([capture](const QPointer<VoiceInput>& held) { return !held || held == capture; }); });
}

void VoicePlayout::refreshDevice()
{
    post([this] {
        if (!useDevice)
            return;
        const QAudioDevice wanted = QMediaDevices::defaultAudioOutput();
        if (sink && !wanted.isNull() && wanted.id() == deviceId)
            return;
        closeDevice();
        openDevice();
    });
}

QList<float> VoicePlayout::pull(int frames)
{
    Q_ASSERT(QThread::currentThread() != thread());
    QList<float> out(qsizetype(qMax(0, frames)) * voiceFrameSamples);
    QMetaObject::invokeMethod(
        this,
        [this, &out] {
            for (qsizetype at = 0; at < out.size(); at += voiceFrameSamples)
                mixFrame(out.data() + at);
        },
        Qt::BlockingQueuedConnection);
    return out;
}

bool VoicePlayout::isPlayingToDevice()
{
    bool open = false;
    QMetaObject::invokeMethod(
        this, [this, &open] { open = sink && sink->state() == QAudio::ActiveState; }, Qt::BlockingQueuedConnection);
    return open;
}

void VoicePlayout::mixFrame(float* out)
{
    std::fill(out, out + voiceFrameSamples, 0.0f);
    float voice[voiceFrameSamples];
    for (const std::shared_ptr<Stream>& stream : std::as_const(streams)) {
        stream->buffer.setPullFrames(pullFrames);
        JitterBuffer::Frame next = stream->buffer.pop();
        if (next.play == JitterBuffer::Play::Silence)
            continue;
        if (next.play == JitterBuffer::Play::Packet)
            stream->decoder.decode(next.packet, voice);
        else
            stream->decoder.conceal(voice, next.packet);
        for (int i = 0; i < voiceFrameSamples; ++i)
            out[i] += voice[i];
    }
    float peak = 0;
    for (int i = 0; i < voiceFrameSamples; ++i)
        peak = std::max(peak, std::abs(out[i]));
    gain = std::min(gain + (1.0f - gain) * gainRecovery, peak * gain > mixCeiling ? mixCeiling / peak : 1.0f);
    for (int i = 0; i < voiceFrameSamples; ++i)
        out[i] *= gain;
    for (const QPointer<VoiceInput>& capture : std::as_const(captures)) {
        if (capture)
            capture->analyzePlayed(out);
    }
}

void VoicePlayout::noteDeviceFrame()
{
    // A sound server takes a device's sound in pulls of several frames, of its own
    // choosing and varying: frames taken close together are one pull, and the largest of
    // the last couple of seconds' pulls is the one to be ready for.
    const qint64 now = steady.elapsed();
    if (now - lastDeviceFrameMs > pullGapMs && pulling > 0) {
        recentPulls.push_back(std::exchange(pulling, 0));
        while (recentPulls.size() > recentPullCount)
            recentPulls.pop_front();
    }
    lastDeviceFrameMs = now;
    ++pulling;
    pullFrames = std::max(pulling, recentPulls.empty() ? 1 : *std::max_element(recentPulls.begin(), recentPulls.end()));
}

void VoicePlayout::openDevice()
{
    if (!useDevice || sink)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        retry.start();
        return;
    }
    QAudioFormat format;
    format.setSampleRate(voiceSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    mixed = new MixedVoiceDevice(*this, format);
    sink = new QAudioSink(device, format);
    sink->setBufferSize(format.bytesForDuration(deviceBufferMicros));
    QObject::connect(sink, &QAudioSink::stateChanged, this, [this] {
        // A device that went away (unplugged, its server gone) ends in an error: wait for
        // the next one.
        if (sink && (sink->error() == QAudio::OpenError || sink->error() == QAudio::IOError
                     || sink->error() == QAudio::FatalError)) {
            closeDevice();
            retry.start();
        }
    });
    deviceId = device.id();
    sink->start(mixed);
    // A failed start may already have closed the device through the state change.
    if (sink && sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError) {
        closeDevice();
        retry.start();
    }
}

void VoicePlayout::closeDevice()
{
    // Let go first, and delete later from the top of the audio thread's loop: the sink
    // runs the event loop inside its destructor, and no call of ours may be under way then
    // (nor may the playout be half destroyed, so it is no parent of it either).
    if (QAudioSink* closing = std::exchange(sink, nullptr)) {
        closing->disconnect(this);
        closing->stop();
        closing->deleteLater();
    }
    if (MixedVoiceDevice* unused = std::exchange(mixed, nullptr))
        unused->deleteLater();
    deviceId.clear();
    recentPulls.clear();
    pulling = 0;
    pullFrames = 1;
}

}  // namespace rtc
