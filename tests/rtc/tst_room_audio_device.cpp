// The room's sound through a real sound server, end to end: a microphone of the server's
// own (see sound_server.h), a speaker and a listener on one hub, and what the listener's
// loudspeaker played recorded from its monitor.

#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/remote_audio_track.h"
#include "platform/rtc/rtc_media.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/sound_server.h"
#include "tests/rtc/voice_signals.h"
#include "tests/support/event_loop_wait.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QtTest>

using namespace rtc;

namespace {

// The tone passes as the microphone hears it: a steady sine is what noise suppression
// and gain control are there to change.
AudioCaptureOptions microphone(const QString& deviceId)
{
    return {.deviceId = deviceId, .echoCancellation = false, .noiseSuppression = false, .autoGainControl = false};
}

Room::Options quiet()
{
    Room::Options options;
    options.playAudio = false;
    return options;
}

// A speaker's microphone as a listener receives it; none until it is published.
TrackPublicationPtr heardMicrophone(const RoomPtr& listener, const QString& speaker)
{
    const RemoteParticipantPtr remote = listener->remoteParticipant(speaker);
    return remote ? remote->publicationBySource(TrackSource::Microphone) : nullptr;
}

double packetsHeard(const RoomPtr& listener, const QString& speaker)
{
    const TrackPublicationPtr publication = heardMicrophone(listener, speaker);
    const auto track = publication ? std::dynamic_pointer_cast<RemoteAudioTrack>(publication->track()) : nullptr;
    return track ? track->receiverStats().packetsReceived.value_or(0) : 0;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestRoomAudioDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void toneCrossesTheLessonSteadily_data();
    void toneCrossesTheLessonSteadily();
    void joiningAndLeavingAgainAndAgain();
    void switchingMicrophonesAndLosingTheSoundServer();

private:
    SoundServer sound{{QStringLiteral("module-sine sink=mouth frequency=440")}};
};

void TestRoomAudioDevice::initTestCase()
{
    if (!SoundServer::installed())
        QSKIP("PulseAudio is not installed (scripts/setup installs it).");
    QVERIFY(sound.start());
    // Before the first use of the media devices, which connect to the sound server once.
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 20'000);
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioInputs().size(), 2, 20'000);
}

void TestRoomAudioDevice::toneCrossesTheLessonSteadily_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("a microphone that hands over two seconds at a time") << QStringLiteral("tone");
    QTest::newRow("a microphone that hands over small blocks") << QStringLiteral("voice");
}

void TestRoomAudioDevice::toneCrossesTheLessonSteadily()
{
    QFETCH(QString, device);
    RoomFixture fixture;
    RoomPtr lena = fixture.join(QStringLiteral("lena"));  // plays on the loudspeaker
    RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet());
    QVERIFY(runEventLoopUntil([&] { return lena->audioPlayout().isPlayingToDevice(); }, 20'000));
    // The recording runs from before the tone: a recorder that comes later changes how
    // the server takes the loudspeaker's sound, which the listener then adapts to.
    Recorder recorder(sound.address(), QStringLiteral("lesson.monitor"));
    QVERIFY(runEventLoopUntil([&] { return recorder.recordedSamples() > 0; }, 20'000));
    awaitTask(ana->localParticipant()->setMicrophoneEnabled(true, microphone(device)));
    QVERIFY(runEventLoopUntil([&] { return packetsHeard(lena, QStringLiteral("ana")) >= 300; }, 30'000));
    const qsizetype window = voice::rate / 10;
    const qsizetype wanted = 53 * window;
    const QList<float> played = recorder.finish();
    const qsizetype start = std::find_if(played.begin(), played.end(), [](float v) { return std::abs(v) > 0.05f; })
                            - played.begin();
    QVERIFY2(start + wanted <= played.size(), qPrintable(QString::number(start)));

    // Five seconds from 300 ms after the tone's start, in windows of 100 ms: the tone in
    // every one, at one level.
    QList<double> levels;
    for (qsizetype at = start + 3 * window; at + window <= start + wanted; at += window)
        levels.append(voice::rms(played, at, window));
    const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
    QStringList windows;
    for (double level : levels)
        windows.append(QString::number(level, 'f', 2));
    QVERIFY2(*lowest > 0.1, qPrintable(windows.join(QLatin1Char(' '))));
    QVERIFY2(20 * std::log10(*highest / *lowest) <= 3, qPrintable(windows.join(QLatin1Char(' '))));
    // The microphone's amplitude of 0.5, as it was heard: a level of 0.35.
    QVERIFY2(*highest > 0.25 && *highest < 0.45, qPrintable(windows.join(QLatin1Char(' '))));
    // And as the tone it was, not noise of that level (in most windows: one where a frame
    // was left out to catch up, or concealed, has the tone's phase jump inside it).
    QList<double> tone;
    for (qsizetype at = start + 3 * window; at + window <= start + wanted; at += window)
        tone.append(voice::amplitudeAt(played, at, window, 440));
    std::nth_element(tone.begin(), tone.begin() + tone.size() / 2, tone.end());
    QVERIFY2(tone[tone.size() / 2] > 0.4, qPrintable(QString::number(tone[tone.size() / 2])));
}

void TestRoomAudioDevice::joiningAndLeavingAgainAndAgain()
{
    RoomFixture fixture;
    RoomPtr lena = fixture.join(QStringLiteral("lena"));
    std::optional<int> threads;
    for (int round = 0; round < 50; ++round) {
        // Ana joins with one microphone or the other, talks, sometimes mutes and unmutes as
        // the room's controls do, and leaves at once, her microphone in full flow.
        const QString device = round % 2 ? QStringLiteral("voice") : QStringLiteral("tone");
        RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet());
        awaitTask(ana->localParticipant()->setMicrophoneEnabled(true, microphone(device)));
        if (device == QStringLiteral("tone"))
            QTRY_VERIFY_WITH_TIMEOUT(packetsHeard(lena, QStringLiteral("ana")) > 0, 20'000);
        if (round % 3 == 0) {
            awaitTask(ana->localParticipant()->setMicrophoneEnabled(false));
            awaitTask(ana->localParticipant()->setMicrophoneEnabled(true));
        }
        awaitTask(ana->dispose());
        ana.reset();
        QTRY_VERIFY(!lena->remoteParticipant(QStringLiteral("ana")));
        // Whatever the first round started for good (the sound server's client) counts
        // from there on.
        if (!threads)
            threads = threadCount();
    }
    QTRY_VERIFY2(threadCount() <= *threads, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(*threads)));
    QCOMPARE(lena->connectionState(), ConnectionState::Connected);
}

void TestRoomAudioDevice::switchingMicrophonesAndLosingTheSoundServer()
{
    RoomFixture fixture;
    RoomPtr lena = fixture.join(QStringLiteral("lena"));
    RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet());
    const int threads = threadCount();
    awaitTask(ana->localParticipant()->setMicrophoneEnabled(true, microphone(QStringLiteral("tone"))));
    QTRY_VERIFY_WITH_TIMEOUT(packetsHeard(lena, QStringLiteral("ana")) > 10, 20'000);

    // Another microphone mid-lesson: the old one goes off the air, the new one on.
    const TrackPublicationPtr first = ana->localParticipant()->publicationBySource(TrackSource::Microphone);
    awaitTask(ana->localParticipant()->unpublishTrack(first->sid()));
    const LocalAudioTrackPtr second = awaitTask(LocalAudioTrack::createMicrophoneTrack(microphone(QStringLiteral("voice"))));
    awaitTask(ana->localParticipant()->publishAudioTrack(second, {.source = TrackSource::Microphone}));
    const auto heardSid = [&] {
        const TrackPublicationPtr publication = heardMicrophone(lena, QStringLiteral("ana"));
        return publication ? publication->sid() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(heardSid(), second->sid(), 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(packetsHeard(lena, QStringLiteral("ana")) > 10, 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(lena->audioPlayout().isPlayingToDevice(), 20'000);

    // The sound server goes away, and with it every microphone and loudspeaker: the lesson
    // goes on without sound.
    sound.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!lena->audioPlayout().isPlayingToDevice(), 20'000);
    EventLog log(lena, {RoomEventKind::DataReceived});
    awaitTask(ana->localParticipant()->publishData("still here"));
    QTRY_COMPARE(log.size(), 1);
    QCOMPARE(lena->connectionState(), ConnectionState::Connected);
    QCOMPARE(ana->connectionState(), ConnectionState::Connected);

    // One comes back: the loudspeaker follows it; leaving then is as clean as ever.
    QVERIFY(sound.start());
    QTRY_VERIFY_WITH_TIMEOUT(lena->audioPlayout().isPlayingToDevice(), 30'000);
    awaitTask(ana->dispose());
    awaitTask(lena->dispose());
    ana.reset();
    lena.reset();
    QTRY_VERIFY2(threadCount() <= threads, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threads)));
}

QTEST_MAIN(TestRoomAudioDevice)
#include "tst_room_audio_device.moc"
