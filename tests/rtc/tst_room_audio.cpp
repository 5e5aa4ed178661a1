#include "platform/rtc/audio_thread.h"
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
        QTest::qWaitFor([&] { return heard() != nullptr; });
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

    // A stall, then everything at once: what is held never exceeds the maximum by more
    // than a frame or two.
    for (int i = 0; i < 100; ++i)
        buffer.push(sequence++, "x", now);
    QVERIFY2(buffer.bufferedMs() <= 200 + 2 * JitterBuffer::frameMs, qPrintable(QString::number(buffer.bufferedMs())));
    QVERIFY(buffer.discarded() > 0);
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
