// Mouth to ear through a real sound server, devices and all: a PulseAudio of the bench's
// own (tests/rtc/sound_server.h) whose microphone "voice" hears what is played into its
// null sink "mouth". Beeps are played there; Ana's room captures them from "voice" and
// sends them through the hub; Lena's room plays them on the default loudspeaker, the null
// sink "lesson". Two taps record the microphone and the loudspeaker's monitor side by
// side, each block stamped with a steady clock as it is read, and mouth to ear is the time
// from a beep's start at the microphone to its start at the loudspeaker. The baseline, in
// the same run and in turn (A B A B), is the same path with the hub and both rooms
// replaced by a direct hand-over in the process: the microphone's packets straight into a
// playout of its own on the same loudspeaker. Exits non-zero when a measure does not
// finish.

#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/rtc_media.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/sound_server.h"
#include "tests/rtc/voice_signals.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace {

const int beepsPerRound = bench::fullOrQuick(20, 4);
const int rounds = bench::fullOrQuick(2, 1);
constexpr qint64 beepEveryMs = 500;
constexpr qint64 beepMs = 60;
// The beeps take these pitches in turn, so that a beep heard is paired with the one that
// was played (a lost beep does not shift every later pairing).
constexpr double beepPitches[] = {700, 1000, 1300, 1600};
constexpr int pitchCount = int(std::size(beepPitches));

const QString microphoneId = QStringLiteral("voice");

QElapsedTimer& steadyClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// A source recorded on a thread of its own, each block stamped as it is read.
class Tap : public QObject {
public:
    explicit Tap(QString deviceId) : deviceId(std::move(deviceId)) {}

    void start()
    {
        QAudioDevice device;
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(input.id()) == deviceId)
                device = input;
        }
        QAudioFormat format;
        format.setSampleRate(voice::rate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        source = new QAudioSource(device, format, this);
        source->setBufferSize(format.bytesForDuration(20'000));
        input = source->start();
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, this, [this] { read(); });
        poll.start(2);
    }
    void stop()
    {
        poll.stop();
        delete std::exchange(source, nullptr);
        input = nullptr;
    }

    // Sample times in ms: a block's last sample is as old as the moment it was read.
    struct Recording {
        QList<float> samples;
        QList<double> atMs;
    };
    Recording take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(recorded, {});
    }

private:
    void read()
    {
        if (!input)
            return;
        const QByteArray bytes = input->readAll();
        const double now = double(steadyClock().nsecsElapsed()) / 1e6;
        const qsizetype count = bytes.size() / qsizetype(sizeof(float));
        const std::lock_guard lock(mutex);
        for (qsizetype i = 0; i < count; ++i) {
            float sample;
            std::memcpy(&sample, bytes.constData() + i * qsizetype(sizeof(float)), sizeof(float));
            recorded.samples.append(sample);
            recorded.atMs.append(now - double(count - 1 - i) * 1000.0 / voice::rate);
        }
    }

    QString deviceId;
    QAudioSource* source = nullptr;
    QIODevice* input = nullptr;
    QTimer poll{this};
    std::mutex mutex;
    Recording recorded;
};

struct Onset {
    double atMs;
    int pitch;
};

int loudestPitch(const QList<float>& samples, qsizetype from)
{
    int loudest = 0;
    double strongest = -1;
    for (int i = 0; i < pitchCount; ++i) {
        const double amplitude = voice::amplitudeAt(samples, from, voice::frame, beepPitches[i]);
        if (amplitude > strongest) {
            strongest = amplitude;
            loudest = i;
        }
    }
    return loudest;
}

// Where beeps start: 2.5 ms steps louder than a tenth of a beep after 100 ms of quiet.
QList<Onset> onsets(const Tap::Recording& recording)
{
    constexpr qsizetype step = voice::rate / 400;
    QList<Onset> found;
    qsizetype quietSteps = 0;
    for (qsizetype at = 0; at + step + voice::frame <= recording.samples.size(); at += step) {
        const bool loud = voice::rms(recording.samples, at, step) > 0.05;
        if (loud && quietSteps >= 40)
            found.append({recording.atMs[at], loudestPitch(recording.samples, at + step)});
        quietSteps = loud ? 0 : quietSteps + 1;
    }
    return found;
}

// Each beep heard, paired with the newest of its pitch that started at the microphone
// before it (within a beep period).
QList<double> mouthToEar(const Tap::Recording& mouth, const Tap::Recording& ear)
{
    const QList<Onset> spoken = onsets(mouth);
    QList<double> latencies;
    for (const Onset& heard : onsets(ear)) {
        for (qsizetype i = spoken.size() - 1; i >= 0; --i) {
            if (spoken[i].atMs < heard.atMs && spoken[i].pitch == heard.pitch) {
                if (heard.atMs - spoken[i].atMs < beepEveryMs * pitchCount)
                    latencies.append(heard.atMs - spoken[i].atMs);
                break;
            }
        }
    }
    return latencies;
}

// The beeps of a round, as raw mono float at 48 kHz after a second of silence.
QByteArray beepsSound()
{
    QList<float> sound(voice::rate, 0.0f);
    for (int beep = 0; beep < beepsPerRound; ++beep) {
        QList<float> tone = voice::tone(beepPitches[beep % pitchCount], 0.5, double(beepMs) / 1000);
        tone += QList<float>(qsizetype(voice::rate * (beepEveryMs - beepMs) / 1000), 0.0f);
        sound += tone;
    }
    sound += QList<float>(voice::rate, 0.0f);
    return QByteArray(reinterpret_cast<const char*>(sound.constData()), sound.size() * qsizetype(sizeof(float)));
}

// Plays one round of beeps into the microphone while both taps record; what they heard.
std::optional<QList<double>> playRound(const SoundServer& sound, Tap& mouth, Tap& ear)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("beeps.raw")));
    if (!file.open(QIODevice::WriteOnly) || file.write(beepsSound()) < 0)
        return std::nullopt;
    file.close();
    mouth.take();
    ear.take();
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());
    player.setProcessEnvironment(environment);
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--device=mouth"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                  QStringLiteral("--channels=1"), QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=20"),
                  file.fileName()});
    const bool played = player.waitForStarted() && runEventLoopUntil([&] { return player.state() == QProcess::NotRunning; }, 60'000);
    if (!played)
        return std::nullopt;
    // The last beep's way to the loudspeaker.
    QElapsedTimer tail;
    tail.start();
    runEventLoopUntil([&] { return tail.elapsed() > 1000; }, 2000);
    return mouthToEar(mouth.take(), ear.take());
}

std::optional<QList<double>> overTheHub(const SoundServer& sound, Tap& mouth, Tap& ear)
{
    RoomFixture fixture(localservice::RoomHub::Options{});
    rtc::Room::Options quiet;
    quiet.playAudio = false;
    rtc::RoomPtr lena = fixture.join(QStringLiteral("lena"));
    rtc::RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet);
    awaitTask(ana->localParticipant()->setMicrophoneEnabled(true, rtc::AudioCaptureOptions{.deviceId = microphoneId}));
    if (!runEventLoopUntil([&] { return lena->audioPlayout().isPlayingToDevice(); }, 20'000))
        return std::nullopt;
    auto heard = playRound(sound, mouth, ear);
    awaitTask(ana->dispose());
    awaitTask(lena->dispose());
    return heard;
}

std::optional<QList<double>> handedOver(const SoundServer& sound, Tap& mouth, Tap& ear)
{
    const rtc::LocalAudioTrackPtr microphone =
        awaitTask(rtc::LocalAudioTrack::createMicrophoneTrack(rtc::AudioCaptureOptions{.deviceId = microphoneId}));
    std::unique_ptr<rtc::VoiceOutput, void (*)(rtc::VoiceOutput*)> playout(rtc::rtcMedia().createVoiceOutput(true),
                                                                          [](rtc::VoiceOutput* gone) { gone->deleteLater(); });
    playout->addStream(QStringLiteral("direct"));
    QObject::connect(microphone.get(), &rtc::LocalAudioTrack::packetEncoded, microphone.get(),
                     [output = playout.get()](const rtc::protocol::AudioPacket& packet) {
                         output->receive(QStringLiteral("direct"), packet);
                     });
    playout->attachCapture(microphone->voiceCapture());
    microphone->setSending(true);
    if (!runEventLoopUntil([&] { return playout->isPlayingToDevice(); }, 20'000))
        return std::nullopt;
    auto heard = playRound(sound, mouth, ear);
    playout->detachCapture(microphone->voiceCapture());
    awaitTask(microphone->dispose());
    return heard;
}

double percentile(QList<double> samples, double share)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, qsizetype(share * double(samples.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SoundServer sound({QStringLiteral("module-virtual-source source_name=ear master=lesson.monitor")});
    if (!SoundServer::installed() || !sound.start()) {
        std::printf("PulseAudio could not be started (scripts/setup installs it).\n");
        return 1;
    }
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    if (!runEventLoopUntil([] { return QMediaDevices::audioInputs().size() >= 3; }, 20'000)) {
        std::printf("The sound server's microphones did not show.\n");
        return 1;
    }

    steadyClock();
    QThread tapping;
    tapping.start(QThread::TimeCriticalPriority);
    Tap mouth(microphoneId);
    Tap ear(QStringLiteral("ear"));
    for (Tap* tap : {&mouth, &ear}) {
        tap->moveToThread(&tapping);
        QMetaObject::invokeMethod(tap, [tap] { tap->start(); }, Qt::BlockingQueuedConnection);
    }

    QList<double> hub;
    QList<double> direct;
    bool finished = true;
    for (int round = 0; round < rounds && finished; ++round) {
        const auto ours = overTheHub(sound, mouth, ear);
        const auto baseline = handedOver(sound, mouth, ear);
        finished = ours && baseline;
        if (finished) {
            hub += *ours;
            direct += *baseline;
        }
    }
    for (Tap* tap : {&mouth, &ear})
        QMetaObject::invokeMethod(tap, [tap] { tap->stop(); }, Qt::BlockingQueuedConnection);
    tapping.quit();
    tapping.wait();
    if (!finished || hub.size() < rounds * beepsPerRound / 2 || direct.size() < rounds * beepsPerRound / 2) {
        std::printf("The beeps did not come through (%lld over the hub, %lld handed over).\n",
                    static_cast<long long>(hub.size()), static_cast<long long>(direct.size()));
        return 1;
    }
    std::printf("mouth to ear through the sound server, over the hub (%lld beeps): median %.1f ms, p99 %.1f ms; "
                "goal median < 150 ms, p99 < 200 ms\n",
                static_cast<long long>(hub.size()), bench::median(hub), percentile(hub, 0.99));
    std::printf("the same handed over in the process (%lld beeps): median %.1f ms, p99 %.1f ms; ratio of medians "
                "%.2fx\n",
                static_cast<long long>(direct.size()), bench::median(direct), percentile(direct, 0.99),
                bench::median(hub) / std::max(1e-9, bench::median(direct)));
    return 0;
}
