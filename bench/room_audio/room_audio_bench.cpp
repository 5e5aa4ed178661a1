// Sound through the room hub on loopback. One participant talks in real time (20 ms of
// sound per 20 ms, a short beep every half second into silence); another takes its mix
// at the pace a loudspeaker would. Mouth to ear is the time from feeding a beep to the
// mix that first carries it; beside it, in the same run, the WebSocket round trip to
// the same hub (ping and pong), the network's own share. Then the processor time of one
// remote voice: its encoding at the sender, and at the receiver its jitter buffer,
// decoding and mixing, over ten voices at once. Exits non-zero when a measure does not
// finish.

#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/remote_audio_track.h"
#include "platform/rtc/voice_playout.h"
#include "platform/rtc/voice_processor.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/voice_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <sys/resource.h>

namespace {

const int talkSeconds = bench::fullOrQuick(20, 3);
constexpr int beepEveryFrames = 25;
// The beeps take these pitches in turn, so that a beep heard is told from the ones before
// and after it: it is paired with the newest beep of its pitch that was fed before it, and
// a beep lost on the way does not shift every later pairing by one.
constexpr double beepPitches[] = {700, 1000, 1300, 1600};
constexpr int pitchCount = int(std::size(beepPitches));

int loudestPitch(const QList<float>& frame)
{
    int loudest = 0;
    double strongest = -1;
    for (int i = 0; i < pitchCount; ++i) {
        const double amplitude = voice::amplitudeAt(frame, 0, frame.size(), beepPitches[i]);
        if (amplitude > strongest) {
            strongest = amplitude;
            loudest = i;
        }
    }
    return loudest;
}
constexpr int streams = 10;
const int streamSeconds = bench::fullOrQuick(10, 1);

double percentile(QList<double> samples, double share)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, qsizetype(share * double(samples.size())))];
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Latency {
    QList<double> mouthToEarMs;
    QList<double> roundTripMs;
};

// Runs a talk of `talkSeconds` between two participants of one hub.
std::optional<Latency> measureLatency()
{
    RoomFixture fixture(localservice::RoomHub::Options{});
    rtc::Room::Options quiet;
    quiet.playAudio = false;
    rtc::RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet);
    rtc::RoomPtr lena = fixture.join(QStringLiteral("lena"), QStringLiteral("lesson-1"), quiet);
    // The room's own clean-up, as a microphone would be opened.
    auto microphone = rtc::makeShared(new rtc::LocalAudioTrack(voice::rate, rtc::AudioCaptureOptions{}));
    awaitTask(ana->localParticipant()->publishAudioTrack(microphone, {.source = rtc::TrackSource::Microphone}));
    QElapsedTimer waited;
    waited.start();
    while (!(lena->remoteParticipant(QStringLiteral("ana"))
             && lena->remoteParticipant(QStringLiteral("ana"))->publicationBySource(rtc::TrackSource::Microphone))) {
        if (waited.elapsed() > 10'000)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QWebSocket probe;
    Latency latency;
    probe.open(fixture.service->roomHubUrl());

    QList<QList<float>> beeps;
    for (double pitch : beepPitches)
        beeps.append(voice::tone(pitch, 0.5, 0.02));
    const QList<float> silence(voice::frame, 0.0f);
    QElapsedTimer clock;
    clock.start();
    // The pong's own figure is in whole milliseconds, which a loopback round trip rounds to
    // 0: each ping carries the nanosecond it left at instead.
    QObject::connect(&probe, &QWebSocket::pong, [&](quint64, const QByteArray& sentAtNs) {
        latency.roundTripMs.append(double(clock.nsecsElapsed() - sentAtNs.toLongLong()) / 1e6);
    });
    qint64 fed = 0;
    qint64 played = 0;
    QList<qint64> beepFedAtMs;
    qsizetype lastBeepHeard = -1;
    bool hearing = false;
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 due = clock.elapsed() / 20;
        for (; fed < due; ++fed) {
            const bool beeping = fed % beepEveryFrames == beepEveryFrames / 2;
            if (beeping)
                beepFedAtMs.append(clock.elapsed());
            microphone->feedSamples(beeping ? beeps[(beepFedAtMs.size() - 1) % pitchCount] : silence);
            if (fed % 12 == 0 && probe.state() == QAbstractSocket::ConnectedState)
                probe.ping(QByteArray::number(clock.nsecsElapsed()));
        }
        for (; played < due; ++played) {
            const QList<float> frame = lena->audioPlayout().pull(1);
            const bool loud = voice::rms(frame, 0, frame.size()) > 0.05;
            if (loud && !hearing) {
                const int pitch = loudestPitch(frame);
                qsizetype beep = beepFedAtMs.size() - 1;
                while (beep > lastBeepHeard && beep % pitchCount != pitch)
                    --beep;
                if (beep > lastBeepHeard) {
                    latency.mouthToEarMs.append(double(clock.elapsed() - beepFedAtMs[beep]));
                    lastBeepHeard = beep;
                }
            }
            hearing = loud;
        }
        if (fed >= talkSeconds * 50)
            loop.quit();
    });
    beat.start(5);
    loop.exec();
    if (latency.mouthToEarMs.size() < beepFedAtMs.size() / 2 || latency.roundTripMs.isEmpty())
        return std::nullopt;
    return latency;
}

// Processor time per second of one voice: encoding at the sender.
double encodeShare(const QList<float>& sound)
{
    rtc::VoiceEncoder encoder;
    const double start = threadCpuSeconds();
    for (qsizetype at = 0; at + voice::frame <= sound.size(); at += voice::frame)
        encoder.encode(sound.constData() + at);
    return (threadCpuSeconds() - start) / (double(sound.size()) / voice::rate);
}

// The microphone's clean-up (echo, noise, gain) per second of sound.
double cleanUpShare(QList<float> sound)
{
    rtc::VoiceProcessor processor(rtc::AudioCaptureOptions{});
    const double start = threadCpuSeconds();
    for (qsizetype at = 0; at + rtc::voiceChunkSamples <= sound.size(); at += rtc::voiceChunkSamples) {
        processor.analyzePlayed(sound.constData() + at);
        processor.processCaptured(sound.data() + at);
    }
    return (threadCpuSeconds() - start) / (double(sound.size()) / voice::rate);
}

// Receiving: `streams` voices through the playout (jitter buffer, decoder, mix), as fast
// as it goes, in processor time of the whole process per voice and second of sound.
double receiveShare(const QList<float>& sound)
{
    QList<QByteArray> packets;
    rtc::VoiceEncoder encoder;
    for (qsizetype at = 0; at + voice::frame <= sound.size(); at += voice::frame)
        packets.append(encoder.encode(sound.constData() + at));
    auto* playout = new rtc::VoicePlayout(false);
    for (int stream = 0; stream < streams; ++stream)
        playout->addStream(QString::number(stream));
    const double start = processCpuSeconds();
    for (qsizetype at = 0; at < packets.size(); ++at) {
        for (int stream = 0; stream < streams; ++stream)
            playout->receive(QString::number(stream), {quint16(at), 0, packets[at]});
        playout->pull(1);
    }
    const double spent = processCpuSeconds() - start;
    playout->deleteLater();
    return spent / streams / (double(sound.size()) / voice::rate);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Latency> latency = measureLatency();
    if (!latency) {
        std::printf("The talk over the hub did not finish.\n");
        return 1;
    }
    std::printf("mouth to ear over the hub (%lld beeps): median %.1f ms, p99 %.1f ms; goal < 150 ms median\n",
                static_cast<long long>(latency->mouthToEarMs.size()), bench::median(latency->mouthToEarMs),
                percentile(latency->mouthToEarMs, 0.99));
    std::printf("network round trip to the same hub (%lld pings): median %.2f ms, p99 %.2f ms\n",
                static_cast<long long>(latency->roundTripMs.size()), bench::median(latency->roundTripMs),
                percentile(latency->roundTripMs, 0.99));

    const QList<float> speech = voice::speechLike(streamSeconds);
    const double encoding = encodeShare(speech);
    const double receiving = receiveShare(speech);
    std::printf("per remote voice, share of one core: encoding %.2f %%, receiving (jitter buffer, decoding, "
                "mixing; %d at once) %.2f %%, together %.2f %%; goal < 2 %%\n",
                100 * encoding, streams, 100 * receiving, 100 * (encoding + receiving));
    std::printf("microphone clean-up (echo, noise, gain), once per participant: %.2f %% of one core\n",
                100 * cleanUpShare(speech));
    return 0;
}
