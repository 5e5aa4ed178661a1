#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/remote_audio_track.h"
#include "platform/rtc/voice_playout.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/voice_signals.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace rtc;

namespace {

// A sound server of the test's own with one null sink (a loudspeaker that plays into
// nothing, and whose monitor records what it played), on a private socket.
class SoundServer {
public:
    bool start()
    {
        QFile script(folder.filePath(QStringLiteral("default.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                    "load-module module-null-sink sink_name=lesson rate=48000 channels=1\n"
                                    "set-default-sink lesson\n")
                         .arg(socketPath())
                         .toUtf8());
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        server.setProcessEnvironment(environment);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemon=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr")});
        return server.waitForStarted() && QTest::qWaitFor([this] { return QFile::exists(socketPath()); }, 20'000);
    }
    void stop()
    {
        server.terminate();
        server.waitForFinished();
        QFile::remove(socketPath());
    }
    ~SoundServer() { stop(); }

    QString address() const { return QStringLiteral("unix:") + socketPath(); }
    QString socketPath() const { return folder.filePath(QStringLiteral("native")); }

private:
    QTemporaryDir folder;
    QProcess server;
};

// Records what the null sink plays.
class Recorder {
public:
    explicit Recorder(const QString& server)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(folder.filePath(QStringLiteral("played.raw")));
        process.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=lesson.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                       QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=20")});
        process.waitForStarted();
    }
    qint64 recordedBytes() const { return QFileInfo(folder.filePath(QStringLiteral("played.raw"))).size(); }
    QList<float> finish()
    {
        process.terminate();
        process.waitForFinished();
        QFile file(folder.filePath(QStringLiteral("played.raw")));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QList<float> samples(bytes.size() / qsizetype(sizeof(float)));
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * sizeof(float));
        return samples;
    }

private:
    QTemporaryDir folder;
    QProcess process;
};

}  // namespace

class TestRoomAudioDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lessonIsHeardOnTheLoudspeakerAndSurvivesItsLoss();

private:
    SoundServer sound;
};

void TestRoomAudioDevice::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("PulseAudio is not installed (scripts/setup installs it).");
    QVERIFY(sound.start());
    // Before the first use of the media devices, which connect to the sound server once.
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 20'000);
}

void TestRoomAudioDevice::lessonIsHeardOnTheLoudspeakerAndSurvivesItsLoss()
{
    RoomFixture fixture;
    Room::Options quiet;
    quiet.playAudio = false;
    RoomPtr lena = fixture.join(QStringLiteral("lena"));  // plays on the loudspeaker
    RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), quiet);
    const AudioCaptureOptions unprocessed{.echoCancellation = false, .noiseSuppression = false,
                                          .autoGainControl = false};
    auto microphone = makeShared(new LocalAudioTrack(voice::rate, unprocessed));
    awaitTask(ana->localParticipant()->publishAudioTrack(microphone, {.source = TrackSource::Microphone}));
    QTRY_VERIFY_WITH_TIMEOUT(lena->remoteParticipant(QStringLiteral("ana"))
                                 && lena->remoteParticipant(QStringLiteral("ana"))->publicationBySource(TrackSource::Microphone),
                             20'000);
    const auto heard = std::dynamic_pointer_cast<RemoteAudioTrack>(
        lena->remoteParticipant(QStringLiteral("ana"))->publicationBySource(TrackSource::Microphone)->track());
    QVERIFY(heard);
    QTRY_VERIFY_WITH_TIMEOUT(lena->audioPlayout().isPlayingToDevice(), 20'000);

    // Ana talks in real time, 20 ms at a time, for the whole test.
    const QList<float> tone = voice::tone(440, 0.5, 1.0);
    qsizetype at = 0;
    QTimer talking;
    talking.setInterval(20);
    QObject::connect(&talking, &QTimer::timeout, [&] {
        microphone->feedSamples(tone.mid(at, voice::frame));
        at = (at + voice::frame) % tone.size();
    });
    talking.start();
    const auto packets = [&] { return heard->receiverStats().packetsReceived.value_or(0); };

    Recorder recorder(sound.address());
    // A second on the loudspeaker.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedBytes() >= qint64(sizeof(float)) * voice::rate, 20'000);
    const QList<float> played = recorder.finish();
    QVERIFY2(played.size() > voice::rate / 2, qPrintable(QString::number(played.size())));
    // The tone at its level somewhere in the recording (a loaded machine may leave gaps
    // where packets came late; the pipeline's own quality is measured without a device).
    const qsizetype window = voice::rate / 4;
    double level = 0;
    for (qsizetype at = 0; at + window <= played.size(); at += window / 5)
        level = std::max(level, voice::amplitudeAt(played, at, window, 440));
    QVERIFY2(level > 0.3, qPrintable(QString::number(level)));
    QVERIFY(voice::peak(played) <= 1.0f);

    // The loudspeaker goes away: the lesson goes on without sound.
    sound.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!lena->audioPlayout().isPlayingToDevice(), 20'000);
    const double before = packets();
    QTRY_VERIFY_WITH_TIMEOUT(packets() > before + 10, 20'000);
    QCOMPARE(lena->connectionState(), ConnectionState::Connected);

    // One comes back: the sound follows it.
    QVERIFY(sound.start());
    QTRY_VERIFY_WITH_TIMEOUT(lena->audioPlayout().isPlayingToDevice(), 30'000);
}

QTEST_MAIN(TestRoomAudioDevice)
#include "tst_room_audio_device.moc"
