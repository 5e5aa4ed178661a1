#include "platform/rtc/audio_thread.h"
#include "platform/rtc/capture_pacer.h"
#include "platform/rtc/jitter_buffer.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/remote_audio_track.h"
#include "platform/rtc/voice_capture.h"
#include "platform/rtc/voice_playout.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/rtc/raw_peer.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/voice_signals.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace rtc;

namespace {

// Codec and transport alone: the clean-up would change the test signals on purpose.
constexpr AudioCaptureOptions unprocessed{.echoCancellation = false,
                                          .noiseSuppression = false,
                                          .autoGainControl = false,
                                          .highPassFilter = false,
                                          .typingNoiseDetection = false};

template <typename T>
struct LaterDeleter {
    void operator()(T* gone) const { gone->deleteLater(); }
};
using Playout = std::unique_ptr<VoicePlayout, LaterDeleter<VoicePlayout>>;

// Lets the audio thread finish what it was handed, then delivers what it handed back.
void settleAudio()
{
    static QObject* probe = [] {
        auto* made = new QObject;
        made->moveToThread(audioThread());
        return made;
    }();
    QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
}

double packetsOf(const RemoteAudioTrack& track)
{
    return track.receiverStats().packetsReceived.value_or(0);
}

// A lesson whose listener takes the mix itself (no loudspeaker) and whose speakers are
// fed generated sound.
struct VoiceRoom {
    RoomFixture fixture;
    RoomPtr listener;

    struct Speaker {
        RoomPtr room;
        LocalAudioTrackPtr microphone;
        std::shared_ptr<RemoteAudioTrack> heard;  // as the listener receives it
        QList<float> sound;
    };
    QList<Speaker> speakers;

    static Room::Options silent()
    {
        Room::Options options;
        options.playAudio = false;
        return options;
    }

    VoiceRoom() { listener = fixture.join(QStringLiteral("lena"), QStringLiteral("lesson-1"), silent()); }

    Speaker& addSpeaker(const QString& identity, QList<float> sound = {})
    {
        Speaker speaker;
        speaker.room = fixture.join(identity, QStringLiteral("lesson-1"), silent());
        speaker.microphone = makeShared(new LocalAudioTrack(voice::rate, unprocessed));
        awaitTask(speaker.room->localParticipant()->publishAudioTrack(speaker.microphone,
                                                                      {.source = TrackSource::Microphone}));
        const auto heard = [this, identity] {
            const RemoteParticipantPtr remote = listener->remoteParticipant(identity);
            const TrackPublicationPtr publication = remote ? remote->publicationBySource(TrackSource::Microphone) : nullptr;
            return publication ? std::dynamic_pointer_cast<RemoteAudioTrack>(publication->track()) : nullptr;
        };
        [&] { QTRY_VERIFY(heard()); }();
        speaker.heard = heard();
        speaker.sound = std::move(sound);
        speakers.append(speaker);
        return speakers.last();
    }

    // Eve, who speaks the protocol by hand: joins, publishes a microphone "TR_eve", and
    // answers it as the listener receives it.
    std::shared_ptr<RemoteAudioTrack> addRawSpeaker(RawPeer& eve)
    {
        eve.join(fixture.token(QStringLiteral("eve")));
        eve.sendJson({{QStringLiteral("type"), QStringLiteral("publish")},
                      {QStringLiteral("track"), QJsonObject{{QStringLiteral("sid"), QStringLiteral("TR_eve")},
                                                            {QStringLiteral("kind"), QStringLiteral("audio")},
                                                            {QStringLiteral("source"), QStringLiteral("microphone")}}}});
        const auto heard = [this] {
            const RemoteParticipantPtr remote = listener->remoteParticipant(QStringLiteral("eve"));
            const TrackPublicationPtr publication = remote ? remote->publication(QStringLiteral("TR_eve")) : nullptr;
            return publication ? std::dynamic_pointer_cast<RemoteAudioTrack>(publication->track()) : nullptr;
        };
        if (!QTest::qWaitFor([&] { return heard() != nullptr; }))
            return nullptr;
        return heard();
    }

    // Plays every speaker's sound into the room 20 ms at a time: each frame is fed, its
    // packet awaited at the listener, and 20 ms of the listener's mix taken, then
    // `tailFrames` more of the mix. In lockstep the result does not depend on how fast or
    // loaded the machine is.
    QList<float> relay(int tailFrames = 15)
    {
        qsizetype frames = 0;
        for (const Speaker& speaker : std::as_const(speakers))
            frames = std::max(frames, speaker.sound.size() / voice::frame);
        QList<float> mix;
        for (qsizetype at = 0; at < frames + tailFrames; ++at) {
            for (const Speaker& speaker : std::as_const(speakers)) {
                if ((at + 1) * voice::frame > speaker.sound.size())
                    continue;
                const double before = packetsOf(*speaker.heard);
                speaker.microphone->feedSamples(speaker.sound.mid(at * voice::frame, voice::frame));
                if (!QTest::qWaitFor([&] { return packetsOf(*speaker.heard) > before; }))
                    return {};
            }
            mix += listener->audioPlayout().pull(1);
        }
        return mix;
    }
};

// Encoded frames of a sound, one per 20 ms.
QList<QByteArray> encodeFrames(const QList<float>& sound)
{
    VoiceEncoder encoder;
    QList<QByteArray> packets;
    for (qsizetype at = 0; at + voice::frame <= sound.size(); at += voice::frame)
        packets.append(encoder.encode(sound.constData() + at));
    return packets;
}

}  // namespace

class TestRoomAudio : public QObject {
    Q_OBJECT

private slots:
    void jitterBufferPlaysInOrder_data();
    void jitterBufferPlaysInOrder();
    void jitterBufferDelayAdaptsAndStaysBounded();
    void jitterBufferCatchesUpWithABurst();
    void jitterBufferCoversTheLoudspeakersPulls();
    void capturePacerEvensOutBlocks_data();
    void capturePacerEvensOutBlocks();
    void voiceCrossesTheRoom_data();
    void voiceCrossesTheRoom();
    void lossIsConcealedWithoutGaps();
    void twoSpeakersMixWithoutClipping();
    void mutingStopsThePackets();
    void badPacketsAreDroppedOrConcealed_data();
    void badPacketsAreDroppedOrConcealed();
    void echoOfWhatIsPlayedIsCancelled();
    void aFloodingPeerIsCappedAndTheOthersHeard();
};

void TestRoomAudio::jitterBufferPlaysInOrder_data()
{
    // A script of arrivals ("+N": packet N arrives; arrivals are 20 ms apart) and takes
    // ("-": one frame is played), and what the takes give: S silence, C concealment, or
    // the packet's number.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("played");
    QTest::newRow("waits for the minimum delay, then plays") << "+0 - +1 - +2 - +3 -"
                                                             << "S 0 1 2";
    // Out of order is uneven too: the delay grows a frame before playing starts.
    QTest::newRow("reordered") << "+1 +0 - +3 +2 - - -"
                               << "S 0 1 2";
    QTest::newRow("duplicate and late packets are dropped") << "+0 +1 - +1 - +0 +2 - +3 -"
                                                            << "0 1 2 3";
    QTest::newRow("a lost packet is concealed") << "+0 +1 - - +3 - - +4 -"
                                                << "0 1 C 3 4";
    QTest::newRow("running dry conceals briefly, then waits again") << "+0 +1 - - - - - - - +2 - +3 -"
                                                                    << "0 1 C C C S S S 2";
    QTest::newRow("sequence wraps") << "+65534 +65535 - +0 - +1 - -"
                                    << "65534 65535 0 1";
    QTest::newRow("a jump starts afresh") << "+0 +1 - +30000 - +30001 - -"
                                          << "0 S 30000 30001";
}

void TestRoomAudio::jitterBufferPlaysInOrder()
{
    QFETCH(QString, script);
    QFETCH(QString, played);
    JitterBuffer buffer;
    qint64 now = 0;
    QStringList taken;
    for (const QString& step : script.split(QLatin1Char(' '))) {
        if (step.startsWith(QLatin1Char('+'))) {
            const QByteArray number = step.mid(1).toLatin1();
            buffer.push(quint16(number.toInt()), number, now);
            now += JitterBuffer::frameMs;
            continue;
        }
        const JitterBuffer::Frame frame = buffer.pop();
        taken.append(frame.play == JitterBuffer::Play::Packet    ? QString::fromLatin1(frame.packet)
                     : frame.play == JitterBuffer::Play::Conceal ? QStringLiteral("C")
                                                                 : QStringLiteral("S"));
    }
    QCOMPARE(taken.join(QLatin1Char(' ')), played);
}

void TestRoomAudio::jitterBufferDelayAdaptsAndStaysBounded()
{
    JitterBuffer buffer;
    quint16 sequence = 0;
    qint64 now = 0;
    const auto steady = [&](int count) {
        for (int i = 0; i < count; ++i, now += JitterBuffer::frameMs) {
            buffer.push(sequence++, "x", now);
            buffer.pop();
        }
    };
    steady(50);
    QCOMPARE(buffer.targetDelayMs(), 40);

    // Packets now arrive in bursts of four every 80 ms: the delay grows to cover them.
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 4; ++i)
            buffer.push(sequence++, "x", now);
        for (int i = 0; i < 4; ++i)
            buffer.pop();
        now += 4 * JitterBuffer::frameMs;
    }
    QVERIFY2(buffer.targetDelayMs() >= 80 && buffer.targetDelayMs() <= 120, qPrintable(QString::number(buffer.targetDelayMs())));

    // Calm again for long enough: back to the minimum.
    steady(150);
    QCOMPARE(buffer.targetDelayMs(), 40);

    // Two seconds at once: what is held stays within the second a burst is kept for.
    for (int i = 0; i < 100; ++i)
        buffer.push(sequence++, "x", now);
    QVERIFY2(buffer.bufferedMs() <= 1000 + 2 * JitterBuffer::frameMs, qPrintable(QString::number(buffer.bufferedMs())));
    QVERIFY(buffer.discarded() > 0);
}

void TestRoomAudio::jitterBufferCatchesUpWithABurst()
{
    // A voice that arrives steadily, then not at all for 800 ms (the sender's machine
    // stalled), then all it had at once, then steadily again.
    JitterBuffer buffer;
    quint16 sequence = 0;
    qint64 now = 0;
    QString played;
    const auto tick = [&](int arriving) {
        for (int i = 0; i < arriving; ++i) {
            buffer.push(sequence, QByteArray::number(sequence), now);
            ++sequence;
        }
        const JitterBuffer::Frame frame = buffer.pop();
        played += QLatin1Char(frame.play == JitterBuffer::Play::Packet    ? 'P'
                              : frame.play == JitterBuffer::Play::Conceal ? 'C'
                                                                          : 'S');
        now += JitterBuffer::frameMs;
    };
    for (int i = 0; i < 50; ++i)
        tick(1);
    for (int i = 0; i < 40; ++i)
        tick(0);
    const qsizetype burstAt = played.size();
    tick(41);
    for (int i = 0; i < 200; ++i)
        tick(1);

    // From the burst on every frame is sound: at least half of the burst is played (the
    // rest left out to catch up), and then the delay is back where it was.
    const QString afterBurst = played.mid(burstAt);
    QVERIFY2(!afterBurst.contains(QLatin1Char('S')) && !afterBurst.contains(QLatin1Char('C')), qPrintable(afterBurst));
    QVERIFY2(buffer.discarded() == 0, qPrintable(QString::number(buffer.discarded())));
    QVERIFY2(buffer.bufferedMs() <= buffer.targetDelayMs() + 2 * JitterBuffer::frameMs,
             qPrintable(QStringLiteral("%1 of %2").arg(buffer.bufferedMs()).arg(buffer.targetDelayMs())));
}

void TestRoomAudio::jitterBufferCoversTheLoudspeakersPulls()
{
    // Packets arrive every 20 ms; the loudspeaker takes five frames at once every 100 ms,
    // as a sound server pulls. Told so, the buffer plays every frame once it has started.
    const auto playedWithPulls = [](int toldPullFrames) {
        JitterBuffer buffer;
        buffer.setPullFrames(toldPullFrames);
        QString played;
        for (int sequence = 0; sequence < 300; ++sequence) {
            buffer.push(quint16(sequence), "x", sequence * JitterBuffer::frameMs);
            if (sequence % 5 != 2)
                continue;
            for (int frame = 0; frame < 5; ++frame)
                played += QLatin1Char(buffer.pop().play == JitterBuffer::Play::Packet ? 'P' : '-');
        }
        return played.mid(qMax(0, played.indexOf(QLatin1Char('P'))));
    };
    QVERIFY2(!playedWithPulls(5).contains(QLatin1Char('-')), qPrintable(playedWithPulls(5)));
    // Not told, the last frames of each pull find nothing.
    QVERIFY2(playedWithPulls(1).contains(QLatin1Char('-')), qPrintable(playedWithPulls(1)));
}

void TestRoomAudio::capturePacerEvensOutBlocks_data()
{
    // A device hands over `blockFrames` frames every `periodMs` (late by up to `jitterMs`
    // at random), for a minute; with `stallAtMs` its owner's machine stalls there for a
    // second and then finds it all at once. Frames must leave one per 20 ms beat (a
    // second one only while a surplus goes), all of them, and in the last ten seconds
    // wait no longer than `maxWaitMs`, with no departure gap over `maxGapMs` after the
    // first block (but the stall's).
    QTest::addColumn<int>("blockFrames");
    QTest::addColumn<double>("periodMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("stallAtMs");
    QTest::addColumn<int>("maxWaitMs");
    QTest::addColumn<int>("maxGapMs");
    QTest::newRow("20 ms blocks") << 1 << 20.0 << 0 << -1 << 0 << 20;
    QTest::newRow("40 ms blocks") << 2 << 40.0 << 0 << -1 << 20 << 20;
    QTest::newRow("2 s blocks") << 100 << 2000.0 << 0 << -1 << 1980 << 20;
    QTest::newRow("late 20 ms blocks") << 1 << 20.0 << 8 << -1 << 20 << 28;
    QTest::newRow("2 s blocks, late") << 100 << 2000.0 << 30 << -1 << 2010 << 50;
    QTest::newRow("2 s blocks, device clock fast") << 100 << 1990.0 << 0 << -1 << 2040 << 20;
    QTest::newRow("20 ms blocks, device clock fast") << 1 << 19.9 << 0 << -1 << 40 << 20;
    QTest::newRow("20 ms blocks, device clock slow") << 1 << 20.1 << 0 << -1 << 20 << 21;
    QTest::newRow("a stall, then its backlog") << 1 << 20.0 << 0 << 20'000 << 20 << 20;
}

void TestRoomAudio::capturePacerEvensOutBlocks()
{
    QFETCH(int, blockFrames);
    QFETCH(double, periodMs);
    QFETCH(int, jitterMs);
    QFETCH(int, stallAtMs);
    QFETCH(int, maxWaitMs);
    QFETCH(int, maxGapMs);
    constexpr qint64 runMs = 60'000;
    constexpr qint64 stallMs = 1000;
    QRandomGenerator random(25);
    QList<qint64> arrivals;
    for (int block = 0;; ++block) {
        qint64 at = qint64(block * periodMs) + (jitterMs > 0 ? random.bounded(jitterMs + 1) : 0);
        if (stallAtMs >= 0 && at >= stallAtMs && at < stallAtMs + stallMs)
            at = stallAtMs + stallMs;
        if (at >= runMs)
            break;
        arrivals.append(at);
    }

    CapturePacer pacer;
    std::deque<qint64> waiting;  // when each waiting frame came
    QList<qint64> departures;
    qint64 longestWait = 0;
    qsizetype next = 0;
    const auto release = [&](qint64 now) {
        const qsizetype leaving = pacer.release(now, qsizetype(waiting.size()));
        QVERIFY(leaving <= 2);
        for (qsizetype i = 0; i < leaving; ++i) {
            if (now >= runMs - 10'000)
                longestWait = std::max(longestWait, now - waiting.front());
            waiting.pop_front();
            departures.append(now);
        }
    };
    for (qint64 now = 0; now < runMs; ++now) {
        const std::optional<qint64> due = pacer.nextDueMs(qsizetype(waiting.size()));
        if (due && *due <= now)
            release(now);
        for (; next < arrivals.size() && arrivals[next] == now; ++next) {
            release(now);
            pacer.arrived(now, qsizetype(waiting.size()));
            waiting.insert(waiting.end(), blockFrames, now);
            release(now);
        }
    }

    QVERIFY2(qsizetype(waiting.size()) <= blockFrames + 2, qPrintable(QString::number(waiting.size())));
    QCOMPARE(departures.size() + qsizetype(waiting.size()), arrivals.size() * blockFrames);
    QVERIFY2(longestWait <= maxWaitMs, qPrintable(QString::number(longestWait)));
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < departures.size(); ++i) {
        QVERIFY2(departures[i] - departures[qMax<qsizetype>(0, i - 2)] > 0, "three frames left at once");
        const bool acrossStall = stallAtMs >= 0 && departures[i] > stallAtMs && departures[i - 1] <= stallAtMs + stallMs;
        if (!acrossStall)
            longestGap = std::max(longestGap, departures[i] - departures[i - 1]);
    }
    QVERIFY2(longestGap <= maxGapMs, qPrintable(QString::number(longestGap)));
    // Catching up is over well before the end: the last second leaves at real-time pace.
    const qsizetype lastSecond = std::count_if(departures.begin(), departures.end(), [](qint64 at) { return at >= runMs - 1000; });
    QVERIFY2(lastSecond <= 52, qPrintable(QString::number(lastSecond)));
}

void TestRoomAudio::voiceCrossesTheRoom_data()
{
    // The waveform's signal-to-noise ratio after the room must match that of the codec by
    // itself within 1 dB: the transport, jitter buffer and mixer add no noise, and a lost,
    // doubled or misplaced frame would cost far more. The codec's own floor: Opus at
    // 32 kbit/s keeps a steady tone nearly exact (about 35 dB); speech it codes for the
    // ear, not the waveform, and the harmonics' phases drift (about 5 dB), where noise
    // or a wrong alignment gives 0 dB or less.
    QTest::addColumn<QList<float>>("sound");
    QTest::addColumn<double>("minSnrDb");
    QTest::newRow("tone") << voice::tone(440, 0.5, 2.0) << 25.0;
    QTest::newRow("speech-like") << voice::speechLike(2.0) << 3.0;
}

void TestRoomAudio::voiceCrossesTheRoom()
{
    QFETCH(QList<float>, sound);
    QFETCH(double, minSnrDb);
    VoiceRoom room;
    room.addSpeaker(QStringLiteral("ana"), sound);
    const QList<float> heard = room.relay();
    QCOMPARE(heard.size(), (sound.size() / voice::frame + 15) * voice::frame);

    // The jitter buffer's longest delay, a frame of the mixer, and the codec's look-ahead.
    const qsizetype maxLag = voice::rate / 5 + 2 * voice::frame;
    const voice::Alignment aligned = voice::align(sound, heard, voice::rate / 10, voice::rate, maxLag);
    QVERIFY2(aligned.lag >= 0 && aligned.lag <= maxLag, qPrintable(QString::number(aligned.lag)));
    // The same sound through the codec alone: the room must add nothing to its noise.
    VoiceDecoder decoder;
    QList<float> direct;
    for (const QByteArray& packet : encodeFrames(sound)) {
        QList<float> frame(voice::frame);
        decoder.decode(packet, frame.data());
        direct += frame;
    }
    direct += QList<float>(20 * voice::frame, 0.0f);
    const voice::Alignment alone = voice::align(sound, direct, voice::rate / 10, voice::rate, maxLag);
    QVERIFY2(alone.snrDb >= minSnrDb, qPrintable(QStringLiteral("codec alone: %1 dB").arg(alone.snrDb)));
    QVERIFY2(aligned.snrDb >= alone.snrDb - 1,
             qPrintable(QStringLiteral("%1 dB against %2 dB").arg(aligned.snrDb).arg(alone.snrDb)));
    QCOMPARE(room.speakers.first().heard->receiverStats().packetsLost, std::optional(0.0));
}

void TestRoomAudio::lossIsConcealedWithoutGaps()
{
    Playout playout(new VoicePlayout(false));
    playout->addStream(QStringLiteral("ana"));
    const QList<float> sound = voice::tone(440, 0.5, 3.0);
    const QList<QByteArray> packets = encodeFrames(sound);
    QRandomGenerator random(16);
    int lost = 0;
    QList<float> heard;
    for (qsizetype at = 0; at < packets.size(); ++at) {
        if (random.bounded(100) < 10)
            ++lost;
        else
            playout->receive(QStringLiteral("ana"), {quint16(at), 0, packets[at]});
        heard += playout->pull(1);
    }
    QVERIFY2(lost >= packets.size() / 20, "the loss pattern lost too little to show anything");

    // From the first sound to the end, every 20 ms carries the tone. A gap would be
    // silence; concealing two losses in a row may dip by up to about 12 dB.
    const qsizetype start = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0; }) - heard.begin();
    QVERIFY(start < 5 * voice::frame);
    const double level = voice::rms(sound, 0, sound.size());
    QStringList quiet;
    for (qsizetype at = start + voice::frame; at + voice::frame <= heard.size(); at += voice::frame) {
        const double here = voice::rms(heard, at, voice::frame);
        if (!(here > 0.2 * level && here < 1.5 * level))
            quiet.append(QStringLiteral("%1: %2").arg(at / voice::frame).arg(here / level));
    }
    QVERIFY2(quiet.isEmpty(), qPrintable(quiet.join(QStringLiteral(", "))));
    QVERIFY(voice::peak(heard) <= 1.0f);
}

void TestRoomAudio::twoSpeakersMixWithoutClipping()
{
    VoiceRoom room;
    room.addSpeaker(QStringLiteral("ana"), voice::tone(440, 0.8, 1.5));
    room.addSpeaker(QStringLiteral("ben"), voice::tone(700, 0.8, 1.5));
    const QList<float> heard = room.relay(0);

    // Both voices at full loudness sum to 1.6: the mix is turned down, not cut off.
    QVERIFY2(voice::peak(heard) < 0.99f, qPrintable(QString::number(voice::peak(heard))));
    const qsizetype from = voice::rate / 2;
    const qsizetype length = voice::rate / 2;
    const double ana = voice::amplitudeAt(heard, from, length, 440);
    const double ben = voice::amplitudeAt(heard, from, length, 700);
    QVERIFY2(ana > 0.35 && ben > 0.35, qPrintable(QStringLiteral("%1 %2").arg(ana).arg(ben)));
    QVERIFY2(std::abs(ana - ben) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(ana).arg(ben)));
    // Clipping would put the tones' harmonics and sums into the mix.
    for (const double product : {1320.0, 1140.0, 2100.0})
        QVERIFY2(voice::amplitudeAt(heard, from, length, product) < 0.02 * ana, qPrintable(QString::number(product)));
}

void TestRoomAudio::mutingStopsThePackets()
{
    VoiceRoom room;
    VoiceRoom::Speaker& ana = room.addSpeaker(QStringLiteral("ana"), voice::tone(440, 0.5, 0.2));
    QVERIFY(!room.relay(0).isEmpty());
    QCOMPARE(packetsOf(*ana.heard), 10.0);
    EventLog log(room.listener, {RoomEventKind::TrackMuted, RoomEventKind::TrackUnmuted, RoomEventKind::DataReceived});

    awaitTask(ana.room->localParticipant()->setMicrophoneEnabled(false));
    QTRY_COMPARE(log.size(), 1);
    QCOMPARE(log.last().kind, RoomEventKind::TrackMuted);
    QVERIFY(!room.listener->remoteParticipant(QStringLiteral("ana"))->isMicrophoneEnabled());

    // A second of talking while muted; then a data packet, which travels behind anything
    // the microphone might still have sent.
    ana.microphone->feedSamples(voice::tone(440, 0.5, 1.0));
    settleAudio();
    awaitTask(ana.room->localParticipant()->publishData("after"));
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log.last().data, QByteArray("after"));
    QCOMPARE(packetsOf(*ana.heard), 10.0);

    awaitTask(ana.room->localParticipant()->setMicrophoneEnabled(true));
    QTRY_COMPARE(log.size(), 3);
    QCOMPARE(log.last().kind, RoomEventKind::TrackUnmuted);
    ana.microphone->feedSamples(voice::tone(440, 0.5, 0.1));
    QTRY_COMPARE(packetsOf(*ana.heard), 15.0);
}

void TestRoomAudio::badPacketsAreDroppedOrConcealed_data()
{
    // Where the packet ends: refused by the hub, dropped by the receiving client, or taken
    // as a packet whose sound cannot be used (played as a loss, or decoded and limited).
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("fate");
    QByteArray garbage(200, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : garbage)
        byte = char(random.bounded(256));
    // Its first byte asks for one 20 ms frame of wide-band sound: the rest decodes as noise.
    garbage[0] = char(0x78);
    const QByteArray header(R"({"sid":"TR_eve","seq":3,"ts":1})");
    QTest::newRow("noise as Opus") << header << garbage << "taken";
    QTest::newRow("a 10 ms frame") << header << QByteArray("\x70\xff\xfe", 3) << "taken";
    QTest::newRow("empty") << header << QByteArray() << "dropped";
    QTest::newRow("sequence out of range") << QByteArray(R"({"sid":"TR_eve","seq":70000,"ts":1})") << garbage
                                           << "dropped";
    // The hub relays no frame whose sequence number or time is not a whole number.
    QTest::newRow("sequence not a number") << QByteArray(R"({"sid":"TR_eve","seq":"3","ts":1})") << garbage
                                           << "refused";
    QTest::newRow("time missing") << QByteArray(R"({"sid":"TR_eve","seq":3})") << garbage << "refused";
    QTest::newRow("time past 2^63") << QByteArray(R"({"sid":"TR_eve","seq":3,"ts":1e300})") << garbage << "refused";
    QTest::newRow("oversized") << header << QByteArray(2000, 'x') << "refused";
    QTest::newRow("truncated header") << QByteArray(R"({"sid":"TR_eve","se)") << QByteArray() << "refused";
}

void TestRoomAudio::badPacketsAreDroppedOrConcealed()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, payload);
    QFETCH(QString, fate);
    VoiceRoom room;
    RawPeer eve(room.fixture.service->roomHubUrl());
    const std::shared_ptr<RemoteAudioTrack> heard = room.addRawSpeaker(eve);
    QVERIFY(heard);

    // Eve talks: good packets around the bad one, each followed by 20 ms of the mix.
    const QList<QByteArray> good = encodeFrames(voice::tone(440, 0.5, 0.6));
    QByteArray bad(4, '\0');
    qToBigEndian<quint32>(quint32(header.size()), bad.data());
    bad += header + payload;
    QList<float> mix;
    double expected = 0;
    for (qsizetype at = 0; at < good.size(); ++at) {
        if (at == 3) {
            eve.socket.sendBinaryMessage(bad);
            if (fate == QStringLiteral("refused")) {
                QTRY_COMPARE(eve.errors.size(), 1);
            } else if (fate == QStringLiteral("taken")) {
                ++expected;
                QTRY_COMPARE(packetsOf(*heard), expected);
            }
            mix += room.listener->audioPlayout().pull(1);
            continue;
        }
        eve.socket.sendBinaryMessage(
            protocol::encodeAudioPacket(QStringLiteral("TR_eve"), {quint16(at), 1, good[at]}));
        ++expected;
        QTRY_COMPARE(packetsOf(*heard), expected);
        mix += room.listener->audioPlayout().pull(1);
    }
    QCOMPARE(eve.errors.isEmpty(), fate != QStringLiteral("refused"));
    QVERIFY2(voice::peak(mix) <= 0.96f, qPrintable(QString::number(voice::peak(mix))));
    const qsizetype tail = 10 * voice::frame;
    QVERIFY(voice::amplitudeAt(mix, mix.size() - tail, tail, 440) > 0.3);
}

void TestRoomAudio::echoOfWhatIsPlayedIsCancelled()
{
    // The loudspeaker plays another participant's voice and the microphone hears it back
    // (30 ms later, through a small room response). What the microphone sends is measured
    // with and without the echo canceller.
    const QList<float> far = voice::speechLike(4.0);
    const QList<QByteArray> packets = encodeFrames(far);
    const auto echoSent = [&](bool cancel) {
        Playout playout(new VoicePlayout(false));
        playout->addStream(QStringLiteral("far"));
        AudioCaptureOptions options = unprocessed;
        options.echoCancellation = cancel;
        std::unique_ptr<VoiceCapture, LaterDeleter<VoiceCapture>> capture(new VoiceCapture(voice::rate, options));
        capture->moveToThread(audioThread());
        capture->setSending(true);
        playout->attachCapture(capture.get());
        QList<QByteArray> sent;
        QObject receiver;
        QObject::connect(capture.get(), &VoiceCapture::packetEncoded, &receiver,
                         [&sent](const protocol::AudioPacket& packet) { sent.append(packet.payload); });
        const qsizetype delay = voice::rate * 30 / 1000;
        QList<float> played(delay + 48, 0.0f);
        for (qsizetype at = 0; at < packets.size(); ++at) {
            playout->receive(QStringLiteral("far"), {quint16(at), 0, packets[at]});
            played += playout->pull(1);
            QList<float> echo(voice::frame);
            const qsizetype now = played.size() - voice::frame;
            for (qsizetype i = 0; i < voice::frame; ++i)
                echo[i] = 0.5f * played[now + i - delay] + 0.2f * played[now + i - delay - 48];
            QMetaObject::invokeMethod(capture.get(), [held = capture.get(), echo] { held->process(echo); });
        }
        settleAudio();
        VoiceDecoder decoder;
        QList<float> decoded(sent.size() * voice::frame);
        for (qsizetype at = 0; at < sent.size(); ++at)
            decoder.decode(sent[at], decoded.data() + at * voice::frame);
        // The last two seconds: the canceller has had two to learn the room.
        return voice::rms(decoded, decoded.size() - 2 * voice::rate, 2 * voice::rate);
    };
    const double plain = echoSent(false);
    const double cancelled = echoSent(true);
    QVERIFY2(plain > 0.05, qPrintable(QString::number(plain)));
    const double reductionDb = 20 * std::log10(plain / std::max(cancelled, 1e-9));
    QVERIFY2(reductionDb > 15, qPrintable(QStringLiteral("%1 dB").arg(reductionDb)));
}

void TestRoomAudio::aFloodingPeerIsCappedAndTheOthersHeard()
{
    VoiceRoom room;
    RawPeer eve(room.fixture.service->roomHubUrl());
    const std::shared_ptr<RemoteAudioTrack> flooder = room.addRawSpeaker(eve);
    QVERIFY(flooder);

    // Twenty seconds of sound at once.
    const QByteArray packet = encodeFrames(voice::tone(700, 0.5, 0.02)).first();
    for (int sequence = 0; sequence < 1000; ++sequence)
        eve.socket.sendBinaryMessage(protocol::encodeAudioPacket(QStringLiteral("TR_eve"), {quint16(sequence), 1, packet}));
    room.addSpeaker(QStringLiteral("ana"), voice::tone(440, 0.5, 0.6));
    const QList<float> heard = room.relay(0);
    QVERIFY(!heard.isEmpty());

    // At most a second's worth of the flood got through (two, across a second's turn).
    QVERIFY2(packetsOf(*flooder) > 0 && packetsOf(*flooder) <= 300, qPrintable(QString::number(packetsOf(*flooder))));
    const qsizetype tail = voice::rate / 4;
    QVERIFY(voice::amplitudeAt(heard, heard.size() - tail, tail, 440) > 0.3);
}

QTEST_MAIN(TestRoomAudio)
#include "tst_room_audio.moc"
