/*
 * Runs rooms against a real hub over local WebSocket connections and checks what each side sees. A
 * RoomFixture built inside the test supplies the service, the hub, the tokens and joined rooms, so
 * one test's members are not another's. EventLog gathers a room's events in the order they come,
 * while RawPeer, or a bare socket, sends what a well-behaved client would not. Results cross the
 * network, so checks on the far side poll with QTRY macros or wait; a plain QCOMPARE right after
 * awaitTask or an event claims that the state is already settled by then.
 */
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/remote_video_track.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/track_stats.h"
#include "platform/system/clock.h"
#include "tests/rtc/raw_peer.h"
#include "tests/rtc/room_fixture.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

using namespace rtc;

namespace {

// The fill is needed: QImage's constructor leaves its pixels uninitialised, and the tests compare
// or encode the whole picture.
QImage solidFrame(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

}  // namespace

// QtTest runs the private slots in the order they are declared, and calls a slot once for each row
// of the function of the same name with _data behind it. The class has no fields, so whatever a
// test needs it builds itself.
class TestRoomHub : public QObject {
    Q_OBJECT

private slots:
    void joinChecksTheToken_data();
    void joinChecksTheToken();
    void dataReachesEveryoneElseInTheRoomWithTheSender();
    void participantsSeeEachOtherComeAndGo();
    void newestConnectionOfAnIdentityWins();
    void publicationStateAndFramesReachOthers();
    void keyFramesOnSubscribeAndOnRequestOnly();
    void videoSenderStatsTimeEachLayerThroughTheHub();
    void hubAnswersOnlyTheFramesItTookIn();
    void refusedMessagesLeaveTheConnectionUsable_data();
    void refusedMessagesLeaveTheConnectionUsable();
    void oversizeDataIsRefusedBeforeSending();
    void deadPeerIsClosedWithoutAffectingOthers();
    void disposedListenerGetsNoQueuedEvent();
    void listenerDisposedByItsHandlerGetsNoMoreOfABurst();
    void queuedEventsKeepTheirOrderThroughANestedLoop();
    void lostConnectionReconnectsThenGivesUp();
};

// The kind column picks how the token is made. "valid" has no branch of its own in the test: it
// keeps the token the fixture issued.
void TestRoomHub::joinChecksTheToken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("valid") << "valid" << true;
    QTest::newRow("expired") << "expired" << false;
    QTest::newRow("foreign key") << "foreign" << false;
    QTest::newRow("garbage") << "garbage" << false;
}

// Each row makes one token, connects once, and then checks the outcome from both ends: the state
// of the room, and the hub's member list, which must stay empty after a refusal.
void TestRoomHub::joinChecksTheToken()
{
    QFETCH(QString, kind);
    QFETCH(bool, admitted);
    RoomFixture fixture;
    QString token = fixture.token(QStringLiteral("ana"));
    if (kind == QStringLiteral("expired")) {
        // The token is issued while the clock stands a day back, so it is out of date by the real
        // time of the connection. The clock must be put back before this block ends: setClock
        // holds a pointer to a local, which would dangle, and the rest of the program would go on
        // reading yesterday's time.
        platform::ManualClock past(QDateTime::currentDateTime().addDays(-1));
        platform::setClock(&past);
        token = fixture.token(QStringLiteral("ana"));
        platform::setClock(nullptr);
    } else if (kind == QStringLiteral("foreign")) {
        // Room and identity are those of the valid row; what sets this token apart is the key it
        // was issued with, 32 bytes of 'x'.
        localservice::RoomGrant grant{QStringLiteral("lesson-1"), QStringLiteral("ana"), QStringLiteral("Ana"), {}, 0};
        token = localservice::RoomTokens(QByteArray(32, 'x')).issue(grant);
    } else if (kind == QStringLiteral("garbage")) {
        token = QStringLiteral("not-a-token");
    }

    RoomPtr room = Room::create();
    // Noted here and compared after the try, so that both mistakes fail the row: a good token
    // refused, and a bad one let in without an exception.
    bool refused = false;
    try {
        awaitTask(room->connect(fixture.service->roomHubUrl().toString(), token));
    } catch (const RtcError& error) {
        refused = true;
        // The three refusals give one and the same reason: the client is not told whether its
        // token was expired, foreign or garbage.
        QCOMPARE(error.message(), QString::fromLatin1(protocol::closeReasonInvalidToken));
    }
    QCOMPARE(!refused, admitted);
    QCOMPARE(room->connectionState(), admitted ? ConnectionState::Connected : ConnectionState::Disconnected);
    QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), admitted ? QStringList{"ana"} : QStringList{});
    if (admitted) {
        QCOMPARE(room->localParticipant()->identity(), QStringLiteral("ana"));
        QCOMPARE(room->localParticipant()->metadata(), QStringLiteral("{\"role\":\"student\"}"));
        QCOMPARE(room->name(), QStringLiteral("lesson-1"));
    }
}

// Ana sends four packets; the two others in her room must get all four in order, and neither she
// nor the room next door any.
void TestRoomHub::dataReachesEveryoneElseInTheRoomWithTheSender()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    RoomPtr cai = fixture.join(QStringLiteral("cai"));
    RoomPtr other = fixture.join(QStringLiteral("dan"), QStringLiteral("lesson-2"));
    // Logs keep the order of the list below: 0 is the sender, 1 and 2 are the receivers in
    // lesson-1, 3 is the member of lesson-2.
    QList<EventLog> logs;
    for (const RoomPtr& room : {ana, ben, cai, other})
        logs.append(EventLog(room, {RoomEventKind::DataReceived}));

    // The third payload starts with a zero byte, so its length is given: 1 + 1 + 6 = 8 bytes.
    // Without it QByteArray would stop at the zero and the payload would be empty.
    for (const QByteArray& payload : {QByteArray("one"), QByteArray("two"), QByteArray("\x00\xff three", 8)})
        awaitTask(ana->localParticipant()->publishData(payload, {.topic = QStringLiteral("mivora.chat")}));
    awaitTask(ana->localParticipant()->publishData("no topic, nothing at all", {}));

    QTRY_COMPARE(logs[1].size(), 4);
    QTRY_COMPARE(logs[2].size(), 4);
    for (const EventLog& received : {logs[1], logs[2]}) {
        QCOMPARE(received.events->at(0).data, QByteArray("one"));
        QCOMPARE(received.events->at(1).data, QByteArray("two"));
        QCOMPARE(received.events->at(2).data, QByteArray("\x00\xff three", 8));
        QCOMPARE(received.events->at(2).participant->identity(), QStringLiteral("ana"));
        QCOMPARE(received.events->at(2).topic, std::optional<QString>(QStringLiteral("mivora.chat")));
        QCOMPARE(received.last().data, QByteArray("no topic, nothing at all"));
        // A packet sent without a topic arrives with no topic at all, which is not the same as an
        // empty one.
        QCOMPARE(received.last().topic, std::nullopt);
    }
    // A packet from another room proves the first ones had time to arrive anywhere.
    awaitTask(other->localParticipant()->publishData("elsewhere"));
    // That nothing arrives cannot be polled for, only waited out. The last log must be empty on
    // two counts: Ana's packets stay out of lesson-2, and the sender there does not hear its own.
    QTest::qWait(50);
    QCOMPARE(logs[0].size(), 0);
    QCOMPARE(logs[3].size(), 0);
}

// The log is opened before Ben joins, or his arrival could be missed. Ben himself gets no event to
// wait for: whoever was in the room before him is already listed when his join returns.
void TestRoomHub::participantsSeeEachOtherComeAndGo()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    EventLog log(ana, {RoomEventKind::ParticipantConnected, RoomEventKind::ParticipantDisconnected});

    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    QCOMPARE(ben->remoteParticipants().size(), 1);
    QCOMPARE(ben->remoteParticipants().first()->identity(), QStringLiteral("ana"));
    QTRY_COMPARE(log.size(), 1);
    QCOMPARE(log.last().participant->identity(), QStringLiteral("ben"));
    QCOMPARE(log.last().participant->name(), QStringLiteral("BEN"));
    QCOMPARE(ana->remoteParticipants().size(), 1);

    awaitTask(ben->disconnect());
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log.last().kind, RoomEventKind::ParticipantDisconnected);
    QCOMPARE(log.last().participant->identity(), QStringLiteral("ben"));
    // Checked without waiting: by the time the event is delivered, the participant is gone from
    // the list.
    QVERIFY(ana->remoteParticipants().isEmpty());
    QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), QStringList{"ana"});
}

// Reconnecting is logged too because the replaced connection must not try to return: it would push
// out the newer one in its turn. The only event allowed is Disconnected, with the reason that
// tells the client why.
void TestRoomHub::newestConnectionOfAnIdentityWins()
{
    RoomFixture fixture;
    RoomPtr first = fixture.join(QStringLiteral("ana"));
    EventLog log(first, {RoomEventKind::Disconnected, RoomEventKind::Reconnecting});
    RoomPtr second = fixture.join(QStringLiteral("ana"));

    QTRY_COMPARE(log.size(), 1);
    QCOMPARE(log.last().kind, RoomEventKind::Disconnected);
    QCOMPARE(log.last().reason, DisconnectReason::DuplicateIdentity);
    QCOMPARE(second->connectionState(), ConnectionState::Connected);
    QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), QStringList{"ana"});
}

// Follows one camera through its life as Ben sees it: published and subscribed, one frame, muted,
// unpublished. The events are counted as they add up, so an extra one in between fails the test.
void TestRoomHub::publicationStateAndFramesReachOthers()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    EventLog log(ben, {RoomEventKind::TrackPublished, RoomEventKind::TrackSubscribed, RoomEventKind::TrackMuted,
                             RoomEventKind::TrackUnpublished});

    auto camera = makeShared(new LocalVideoTrack(TrackSource::Camera, QSize(320, 180), 30, 1'700'000));
    const LocalTrackPublicationPtr published = awaitTask(ana->localParticipant()->publishVideoTrack(camera));
    QTRY_COMPARE(log.kinds(), (QList{RoomEventKind::TrackPublished, RoomEventKind::TrackSubscribed}));
    const RemoteParticipantPtr anaSeen = ben->remoteParticipant(QStringLiteral("ana"));
    QVERIFY(anaSeen->isCameraEnabled());
    // The sid is the same on both ends, so the sender's publication finds the receiver's.
    const TrackPublicationPtr seen = anaSeen->publication(published->sid());
    QCOMPARE(seen->source(), TrackSource::Camera);
    QCOMPARE(seen->dimensions(), std::optional(QSize(320, 180)));

    // A picture larger than the publication arrives scaled down to it.
    auto remote = std::dynamic_pointer_cast<RemoteVideoTrack>(seen->track());
    QVERIFY(remote);
    // The spy has to exist before the frame is fed, or its signal could go by unseen.
    QSignalSpy frames(remote.get(), &VideoTrack::frameChanged);
    // 1280 by 720 is four times 320 by 180 both ways, so the picture keeps its shape when scaled
    // and red covers all of it.
    camera->feedFrame(solidFrame(QSize(1280, 720), Qt::red));
    QVERIFY(frames.wait());
    const QImage picture = remote->currentFrame();
    QCOMPARE(picture.size(), QSize(320, 180));
    // The picture has been through a video codec, which shifts colours a little; hence one pixel
    // from the middle and wide bounds instead of an exact red.
    const QColor middle = picture.pixelColor(160, 90);
    QVERIFY2(middle.red() > 200 && middle.green() < 60 && middle.blue() < 60, qPrintable(middle.name()));
    // One frame fed, one packet counted.
    QCOMPARE(remote->receiverStats().packetsReceived, std::optional(1.0));

    // Turning the camera off only mutes it: the publication stays, and the receiver's
    // isCameraEnabled turns false.
    awaitTask(ana->localParticipant()->setCameraEnabled(false));
    QTRY_COMPARE(log.size(), 3);
    QCOMPARE(log.last().kind, RoomEventKind::TrackMuted);
    QVERIFY(!anaSeen->isCameraEnabled());

    awaitTask(ana->localParticipant()->unpublishTrack(published->sid()));
    QVERIFY(camera->isStopped());
    // The last event is still TrackMuted until the news arrives, so the kind is polled and not the
    // count.
    QTRY_COMPARE(log.last().kind, RoomEventKind::TrackUnpublished);
    QVERIFY(anaSeen->trackPublications().isEmpty());
}

// A receiver that joins while a camera is sending starts from a key frame the hub asked for;
// it gets another when it asks after a loss, and none otherwise.
void TestRoomHub::keyFramesOnSubscribeAndOnRequestOnly()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    auto camera = makeShared(new LocalVideoTrack(TrackSource::Camera, QSize(320, 180), 30, 1'700'000));
    const LocalTrackPublicationPtr published = awaitTask(ana->localParticipant()->publishVideoTrack(camera));
    // Counts the frames fed and sets the hue of each, so that no frame looks like the one before
    // it.
    int index = 0;
    QTimer feeding;
    QObject::connect(&feeding, &QTimer::timeout, [&] { camera->feedFrame(solidFrame(QSize(320, 180), QColor::fromHsv(index++ % 360, 200, 200))); });
    feeding.start(40);
    // At least eleven frames, about 440 ms at one every 40 ms, go by before Ben joins. The
    // camera's own opening key frame is then long past, and one that Ben starts with was made for
    // him.
    QTRY_VERIFY(index > 10);

    RawPeer ben(fixture.service->roomHubUrl());
    QList<protocol::VideoPacket> frames;
    // Connected before the join, since the very first frame Ben receives is one of the things
    // checked. Messages that are not video packets are passed over.
    QObject::connect(&ben.socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& message) {
        if (const auto frame = protocol::decodeFrame(message))
            if (const auto packet = protocol::videoPacketOf(*frame))
                frames.append(*packet);
    });
    ben.join(fixture.token(QStringLiteral("ben")));
    // Thirty frames take about 1.2 seconds at this pace, long enough for key frames sent without
    // being asked for to show up in the count.
    QTRY_VERIFY(frames.size() >= 30);
    QVERIFY(frames.first().keyFrame);
    const auto keyFrames = [&] { return std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.keyFrame; }); };
    QCOMPARE(keyFrames(), 1);

    ben.sendJson({{QStringLiteral("type"), QStringLiteral("keyFrameRequest")},
                  {QStringLiteral("identity"), QStringLiteral("ana")},
                  {QStringLiteral("sid"), published->sid()}});
    // The second key frame answers the request. Thirty more frames must then pass with the count
    // still at 2, so one request brings one key frame and not a run of them.
    QTRY_COMPARE(keyFrames(), 2);
    const qsizetype afterRequest = frames.size();
    QTRY_VERIFY(frames.size() >= afterRequest + 30);
    QCOMPARE(keyFrames(), 2);
    QVERIFY(ben.errors.isEmpty());

    // A request for a track nobody has is refused.
    ben.sendJson({{QStringLiteral("type"), QStringLiteral("keyFrameRequest")},
                  {QStringLiteral("identity"), QStringLiteral("ana")},
                  {QStringLiteral("sid"), QStringLiteral("TR_none")}});
    QTRY_COMPARE(ben.errors.size(), 1);
    awaitTask(camera->stop());
}

// The camera's sender statistics give each temporal layer a round trip of its own, timed on
// the layer's frames by the hub's answers.
void TestRoomHub::videoSenderStatsTimeEachLayerThroughTheHub()
{
    RoomFixture fixture;
    Room::Options options;
    // With a ping every 50 ms the connection soon has a round trip of its own, so an empty report
    // below means that the layers do not borrow it.
    options.pingInterval = std::chrono::milliseconds(50);
    RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), options);
    auto camera = makeShared(new LocalVideoTrack(TrackSource::Camera, QSize(320, 180), 30, 1'700'000));
    awaitTask(ana->localParticipant()->publishVideoTrack(camera));
    const std::unique_ptr<TrackStatsListener> listener = camera->createStatsListener();
    QList<QMap<QString, SenderStats>> reports;
    QObject::connect(listener.get(), &TrackStatsListener::videoSenderStats,
                     [&](const QMap<QString, SenderStats>& layers) { reports.append(layers); });
    // Before any frame has crossed, no layer has a figure, although the connection's ping has one.
    QTRY_VERIFY(!reports.isEmpty());
    QVERIFY(reports.last().isEmpty());

    // The hue moves by 7 degrees a frame and wraps at 360: frame 51 has 357, frame 52 has 364 %
    // 360 = 4.
    int index = 0;
    QTimer feeding;
    QObject::connect(&feeding, &QTimer::timeout,
                     [&] { camera->feedFrame(solidFrame(QSize(320, 180), QColor::fromHsv(index++ * 7 % 360, 200, 200))); });
    feeding.start(33);
    // Looks at the newest report only. A layer that is not in the map comes back as a default
    // SenderStats, so it can be asked about before it has been timed.
    const auto timed = [&](const char* layer) {
        return !reports.isEmpty() && reports.last().value(QLatin1String(layer)).roundTripTimeSeconds.has_value();
    };
    QTRY_VERIFY(timed("t0") && timed("t1"));
    // Exactly these two layers and no others; a QMap gives its keys sorted, so the order is fixed.
    QCOMPARE(reports.last().keys(), (QStringList{"t0", "t1"}));
    // Over a local connection the round trip may be close to nothing, so only a negative time is
    // wrong.
    for (const SenderStats& layer : reports.last())
        QVERIFY(*layer.roundTripTimeSeconds >= 0);
    awaitTask(camera->stop());
}

// What the sender times its layers by: the hub answers each video frame it took in, and no
// frame it refused.
void TestRoomHub::hubAnswersOnlyTheFramesItTookIn()
{
    // Eve is a raw peer, because the test needs a frame without a payload and wants to see the
    // hub's answers themselves.
    RoomFixture fixture;
    RawPeer eve(fixture.service->roomHubUrl());
    eve.join(fixture.token(QStringLiteral("eve")));
    QList<qint64> answered;
    QObject::connect(&eve.socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const auto message = protocol::decodeControl(text.toUtf8());
        // Other control messages arrive on this socket too, so only answers about Eve's own track
        // count. The sequence number is read as a double, the way Qt's JSON keeps numbers, and
        // turned back into an integer.
        if (message && message->value(QStringLiteral("type")).toString() == QStringLiteral("frameReceived")
            && message->value(QStringLiteral("sid")).toString() == QStringLiteral("TR_eve"))
            answered.append(qint64(message->value(QStringLiteral("seq")).toDouble()));
    });
    // The track has to be announced first: the hub refuses frames of a track it does not know.
    eve.sendJson({{QStringLiteral("type"), QStringLiteral("publish")},
                  {QStringLiteral("track"), QJsonObject{{QStringLiteral("sid"), QStringLiteral("TR_eve")},
                                                        {QStringLiteral("kind"), QStringLiteral("video")},
                                                        {QStringLiteral("source"), QStringLiteral("camera")},
                                                        {QStringLiteral("muted"), false}}}});
    const auto frame = [](qint64 sequence, QByteArray payload) {
        return protocol::encodeVideoPacket(QStringLiteral("TR_eve"), {sequence, 1000, true, 0, -1, payload});
    };
    // The refused frame goes between two good ones. Messages of one connection keep their order,
    // so once 7 is answered, 6 has been dealt with, and its absence from the list is a result and
    // not a delay. The one error counted belongs to it.
    eve.socket.sendBinaryMessage(frame(5, "vp8"));
    eve.socket.sendBinaryMessage(frame(6, QByteArray()));  // carries no picture: refused
    eve.socket.sendBinaryMessage(frame(7, "vp8"));
    QTRY_COMPARE(answered, (QList<qint64>{5, 7}));
    QCOMPARE(eve.errors.size(), 1);
}

// Each row fills one of the two columns and leaves the other empty; the test sends whichever is
// filled, as a text or a binary message.
void TestRoomHub::refusedMessagesLeaveTheConnectionUsable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("binary");
    QTest::newRow("not JSON") << QByteArray("{oops") << QByteArray();
    QTest::newRow("no type") << QByteArray("{\"payload\":\"aGk=\"}") << QByteArray();
    QTest::newRow("unknown type") << QByteArray("{\"type\":\"kick\",\"identity\":\"ben\"}") << QByteArray();
    QTest::newRow("over 64 KiB") << "{\"type\":\"data\",\"room\":\"lesson-1\",\"payload\":\"" + QByteArray(70'000, 'A') + "\"}"
                                 << QByteArray();
    // Makes a well-formed packet, which the rows below then spoil in one respect: its room, its
    // topic, its flag or its length.
    const auto dataTo = [](const QString& room, const QString& topic = {}) {
        return protocol::encodeDataPacket({room, topic, true, "hi"});
    };
    QTest::newRow("data for another room") << QByteArray() << dataTo(QStringLiteral("lesson-2"));
    // 48 KiB is 49,152 bytes, so 50,000 is just over it, yet under the 64 KiB of the row for text:
    // it is the limit on data that is met here.
    QTest::newRow("data over 48 KiB") << QByteArray()
                                      << protocol::encodeDataPacket({QStringLiteral("lesson-1"), {}, true, QByteArray(50'000, 'x')});
    QTest::newRow("data with a topic over 256") << QByteArray() << dataTo(QStringLiteral("lesson-1"), QString(257, u't'));
    QTest::newRow("data of an unknown flag") << QByteArray() << dataTo(QStringLiteral("lesson-1")).replace(1, 1, "\x02");
    QTest::newRow("data cut in its room") << QByteArray() << dataTo(QStringLiteral("lesson-1")).left(8);
    // The packets written by hand contain zero bytes, so their lengths are given (20 here, 14 in
    // the next row); otherwise they would end at the first zero.
    QTest::newRow("data with a room length past its end")
        << QByteArray() << QByteArray("D\x01\xff\xff\xff\xf0lesson-1\x00\x00\x00\x00hi", 20);
    // In UTF-8 the byte C3 announces a second byte from 80 to BF; 28 is not one, so the two can't
    // be read as text.
    QTest::newRow("data with a room not UTF-8")
        << QByteArray() << QByteArray("D\x01\x00\x00\x00\x02\xc3\x28\x00\x00\x00\x00hi", 14);
    QTest::newRow("data as text, the old way")
        << QByteArray("{\"type\":\"data\",\"room\":\"lesson-1\",\"payload\":\"aGk=\"}") << QByteArray();
    QTest::newRow("someone else's track") << QByteArray("{\"type\":\"mute\",\"sid\":\"TR_ben\",\"muted\":true}") << QByteArray();
    QTest::newRow("frame of no track") << QByteArray()
                                       << protocol::encodeFrame({{QStringLiteral("sid"), QStringLiteral("TR_x")}}, "jpeg");
    QTest::newRow("truncated frame") << QByteArray() << QByteArray("\x00\x00\x10\x00{", 5);
}

// A refusal must cost the sender one error and nothing else. After each bad message Eve sends a
// good one on the same connection, and Ben must get that one alone.
void TestRoomHub::refusedMessagesLeaveTheConnectionUsable()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, binary);
    RoomFixture fixture;
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    RoomPtr dan = fixture.join(QStringLiteral("dan"), QStringLiteral("lesson-2"));
    // Mutes are logged as well as data: a refused message that got through to Ben as either would
    // push his count past 1. Dan, in lesson-2, would show data that crossed into another room.
    EventLog benLog(ben, {RoomEventKind::DataReceived, RoomEventKind::TrackMuted});
    EventLog danLog(dan, {RoomEventKind::DataReceived});
    RawPeer raw(fixture.service->roomHubUrl());
    raw.join(fixture.token(QStringLiteral("eve")));

    if (!text.isEmpty())
        raw.socket.sendTextMessage(QString::fromUtf8(text));
    else
        raw.socket.sendBinaryMessage(binary);
    // Waiting for the error before the good packet goes out ties it to the bad message; the count
    // is checked again at the end to show that the good packet added none.
    QTRY_COMPARE(raw.errors.size(), 1);

    raw.socket.sendBinaryMessage(protocol::encodeDataPacket({QStringLiteral("lesson-1"), {}, true, "hi"}));
    QTRY_COMPARE(benLog.size(), 1);
    QCOMPARE(benLog.last().data, QByteArray("hi"));
    QCOMPARE(benLog.last().participant->identity(), QStringLiteral("eve"));
    QCOMPARE(danLog.size(), 0);
    QCOMPARE(raw.errors.size(), 1);
    QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), (QStringList{"ben", "eve"}));
}

// The limit on data is 48 KiB, or 49,152 bytes: 60,000 is refused by an exception at the sender,
// and 40,000 still goes through afterwards because the connection was left alone.
void TestRoomHub::oversizeDataIsRefusedBeforeSending()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    QVERIFY_THROWS_EXCEPTION(RtcError, awaitTask(ana->localParticipant()->publishData(QByteArray(60'000, 'x'))));
    QCOMPARE(ana->connectionState(), ConnectionState::Connected);
    awaitTask(ana->localParticipant()->publishData(QByteArray(40'000, 'x')));
}

// A client library would answer pings by itself, so this peer is a bare TCP socket that does the
// WebSocket handshake by hand and then falls silent. Ben's log shows it arriving and, once the hub
// gives up on it, leaving.
void TestRoomHub::deadPeerIsClosedWithoutAffectingOthers()
{
    RoomFixture fixture;
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    EventLog log(ben, {RoomEventKind::ParticipantConnected, RoomEventKind::ParticipantDisconnected});

    // Joins, then never reads again: it can answer no ping.
    QTcpSocket dead;
    const QUrl hub = fixture.service->roomHubUrl();
    dead.connectToHost(QStringLiteral("127.0.0.1"), quint16(hub.port()));
    QVERIFY(dead.waitForConnected(5000));
    dead.write("GET /rtc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(hub.port())
               + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // Each try first looks at what has arrived, then waits up to 100 ms; between tries the event
    // loop runs, so that the hub in this process can answer.
    QTRY_VERIFY(dead.bytesAvailable() > 0 || dead.waitForReadyRead(100));
    QVERIFY(dead.readAll().startsWith("HTTP/1.1 101"));
    const QString joinText = protocol::encodeControl({{QStringLiteral("type"), QStringLiteral("join")},
                                                      {QStringLiteral("token"), fixture.token(QStringLiteral("zed"))}});
    // The WebSocket standard requires a client to mask its frames; 0x1 marks a text frame.
    dead.write(maskedClientFrame(0x1, joinText.toUtf8()));
    QTRY_COMPARE(log.size(), 1);
    dead.readAll();

    // The hub has five seconds to notice that the peer is dead; the second event is its departure.
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, 5000);
    QCOMPARE(log.last().participant->identity(), QStringLiteral("zed"));
    QCOMPARE(ben->connectionState(), ConnectionState::Connected);
    QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), QStringList{"ben"});
}

// Disposing a listener must hold at once, even for an event already queued for it. The log hangs
// on the first listener, next to the handler that disposes the second, so its count shows that
// each packet really was delivered.
void TestRoomHub::disposedListenerGetsNoQueuedEvent()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    auto first = ben->createListener();
    auto second = ben->createListener();
    int secondCalls = 0;
    // Both deliveries are queued together; the first one ends the second listener.
    first->on(RoomEventKind::DataReceived, [&](const RoomEvent&) { second->dispose(); });
    second->on(RoomEventKind::DataReceived, [&](const RoomEvent&) { ++secondCalls; });
    EventLog firstLog(*first, {RoomEventKind::DataReceived});

    awaitTask(ana->localParticipant()->publishData("one"));
    QTRY_COMPARE(firstLog.size(), 1);
    // The handler runs again and disposes the second listener a second time, so a repeated dispose
    // has to be harmless.
    awaitTask(ana->localParticipant()->publishData("two"));
    QTRY_COMPARE(firstLog.size(), 2);
    QCOMPARE(secondCalls, 0);

    awaitTask(first->dispose());
    awaitTask(ana->localParticipant()->publishData("three"));
    // Nothing should arrive, so there is nothing to poll for: the test waits, then finds the log
    // still at 2.
    QTest::qWait(100);
    QCOMPARE(firstLog.size(), 2);
}

// A listener may dispose itself from inside its own handler, and the rest of the burst must then
// pass it by. A separate log on the same room counts all three packets, which proves that the
// other two did arrive.
void TestRoomHub::listenerDisposedByItsHandlerGetsNoMoreOfABurst()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    auto once = ben->createListener();
    int onceCalls = 0;
    once->on(RoomEventKind::DataReceived, [&](const RoomEvent&) {
        ++onceCalls;
        once->dispose();
    });
    EventLog all(ben, {RoomEventKind::DataReceived});

    // Sent without a turn of the loop between: they mostly arrive, and queue, together.
    for (const char* payload : {"one", "two", "three"})
        awaitTask(ana->localParticipant()->publishData(payload));
    QTRY_COMPARE(all.size(), 3);
    QCOMPARE(onceCalls, 1);
}

// The handler for "one" runs an event loop of its own. If "two" and "three" were held back until
// it returned, its wait could never end well; if they overtook it, the order checked at the end
// would be wrong.
void TestRoomHub::queuedEventsKeepTheirOrderThroughANestedLoop()
{
    RoomFixture fixture;
    RoomPtr ana = fixture.join(QStringLiteral("ana"));
    RoomPtr ben = fixture.join(QStringLiteral("ben"));
    auto listener = ben->createListener();
    QByteArrayList received;
    listener->on(RoomEventKind::DataReceived, [&](const RoomEvent& event) {
        // Recorded before the nested wait, so "one" keeps its place at the front and counts
        // towards the three waited for.
        received.append(event.data);
        // The first one runs the loop, as a dialog opened from a handler would, until the
        // others arrive: those queued behind it must not wait for it to return.
        if (event.data == "one")
            QTRY_COMPARE(received.size(), 3);
    });

    for (const char* payload : {"one", "two", "three"})
        awaitTask(ana->localParticipant()->publishData(payload));
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received, (QByteArrayList{"one", "two", "three"}));
}

// Two attempts, 20 ms apart, keep the test short. The room may report Reconnecting once for the
// whole effort, not once per attempt, and then Disconnected.
void TestRoomHub::lostConnectionReconnectsThenGivesUp()
{
    RoomFixture fixture;
    Room::Options options;
    options.reconnectAttempts = 2;
    options.reconnectDelay = std::chrono::milliseconds(20);
    RoomPtr ana = fixture.join(QStringLiteral("ana"), QStringLiteral("lesson-1"), options);
    EventLog log(ana, {RoomEventKind::Reconnecting, RoomEventKind::Reconnected, RoomEventKind::Disconnected});

    // With the hub gone no attempt can succeed, so Reconnected, though logged, must not appear.
    delete fixture.hub;
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log.kinds(), (QList{RoomEventKind::Reconnecting, RoomEventKind::Disconnected}));
    QCOMPARE(ana->connectionState(), ConnectionState::Disconnected);
    // Once the room has given up, publishing fails with an exception instead of dropping the data
    // silently.
    QVERIFY_THROWS_EXCEPTION(RtcError, awaitTask(ana->localParticipant()->publishData("late")));
}

// Supplies main with an application object and its event loop. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header; without it the
// program would not link.
QTEST_MAIN(TestRoomHub)
#include "tst_room_hub.moc"
