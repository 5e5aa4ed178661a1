// The room hub under hostile peers: one that floods, one that never reads, one that
// answers pings it never read, one that publishes without end or sends frames out of
// range, and connections that never join.
#include "platform/rtc/room_protocol.h"
#include "tests/rtc/raw_peer.h"
#include "tests/rtc/room_fixture.h"
#include "tests/support/resident_memory.h"

#include <QTcpSocket>
#include <QtTest>

using namespace rtc;

namespace {

constexpr int receiverCount = 28;
constexpr int floodPackets = 3'000;
const QString flooder = QStringLiteral("flood");
const QString calm = QStringLiteral("r0");

// A peer that joins over a bare TCP socket and from then on takes nothing: the system
// holds a few kilobytes for it, and this side reads no more than that either.
struct SilentPeer {
    QTcpSocket socket;

    SilentPeer(RoomFixture& fixture, const QString& identity)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(fixture.service->baseUrl().port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        const QByteArray host = "127.0.0.1:" + QByteArray::number(fixture.service->baseUrl().port());
        socket.write("GET /rtc HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QTRY_VERIFY(socket.bytesAvailable() > 0);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 101"));
        const QString join = protocol::encodeControl(
            {{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("token"), fixture.token(identity)}});
        socket.write(maskedClientFrame(0x1, join.toUtf8()));
        QTRY_VERIFY(fixture.hub->members(QStringLiteral("lesson-1")).contains(identity));
        socket.setReadBufferSize(4096);
    }
};

// Data packets one receiver got, per sender, with a check of their order.
struct Received {
    int flood = 0;
    int calm = 0;
    bool inOrder = true;
    // How many flood packets had arrived when the calm sender's packet did.
    int floodBeforeCalm = -1;
};

}  // namespace

class TestRoomHubLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void floodAndSilentPeerLeaveTheOthersServed()
    {
        localservice::RoomHub::Options options;
        // Liveness never decides here: only the queues do.
        options.pingInterval = std::chrono::hours(1);
        options.sendQueue = {.socketBytes = 64 * 1024, .queuedBytes = 1024 * 1024};
        options.senderRate = 1024 * 1024;
        options.senderBurst = 1024 * 1024;
        options.heldBytesPerSender = 8 * 1024 * 1024;
        RoomFixture fixture(options);

        QList<RoomPtr> receivers;
        QList<std::shared_ptr<RoomListener>> listeners;
        const auto received = std::make_shared<QList<Received>>(receiverCount);
        for (int i = 0; i < receiverCount; ++i) {
            receivers.append(fixture.join(QStringLiteral("r%1").arg(i)));
            listeners.append(receivers.last()->createListener());
            listeners.last()->on(RoomEventKind::DataReceived, [received, i](const RoomEvent& event) {
                Received& mine = (*received)[i];
                const QString from = event.participant ? event.participant->identity() : QString();
                if (from == flooder) {
                    mine.inOrder = mine.inOrder && event.data.left(6).toInt() == mine.flood;
                    ++mine.flood;
                } else if (from == calm) {
                    if (mine.floodBeforeCalm < 0)
                        mine.floodBeforeCalm = mine.flood;
                    ++mine.calm;
                }
            });
        }
        RoomPtr sender = fixture.join(flooder);
        auto senderListener = sender->createListener();
        EventLog senderLost(*senderListener, {RoomEventKind::Reconnecting, RoomEventKind::Disconnected});
        SilentPeer silent(fixture, QStringLiteral("silent"));
        QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")).size(), receiverCount + 2);

        test_support::PeakGrowth growth;

        // 6 MB: more than the system's buffers can take for the silent peer (up to 4 MiB
        // for the hub's end of its socket) and its mebibyte of queue together.
        for (int n = 0; n < floodPackets; ++n) {
            QByteArray packet = QByteArray::number(n).rightJustified(6, '0');
            packet.append(QByteArray(2000, 'f'));
            awaitTask(sender->localParticipant()->publishData(packet));
        }
        awaitTask(receivers.first()->localParticipant()->publishData("calm"));

        QTRY_VERIFY_WITH_TIMEOUT(!fixture.hub->members(QStringLiteral("lesson-1")).contains(QStringLiteral("silent")),
                                 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(received->begin() + 1, received->end(),
                                             [](const Received& r) { return r.flood == floodPackets && r.calm == 1; }),
                                 120'000);
        const qint64 held = growth.bytes();
        for (int i = 1; i < receiverCount; ++i) {
            const Received& mine = received->at(i);
            QVERIFY2(mine.inOrder, qPrintable(QStringLiteral("receiver %1").arg(i)));
            // The flood waited its turn; the calm packet did not wait behind it.
            QVERIFY2(mine.floodBeforeCalm < floodPackets, qPrintable(QString::number(mine.floodBeforeCalm)));
        }
        QCOMPARE(senderLost.size(), 0);
        // The hub shares one copy of each packet among its receivers and holds at most a
        // mebibyte for the silent one: the 6 MB flood fits easily.
        QVERIFY2(held < test_support::memoryBound(150 * 1024 * 1024), qPrintable(QString::number(held >> 20)));
    }

    void unaskedPongsDoNotKeepAPeerAlive()
    {
        RoomFixture fixture;  // pings every 50 ms, three missed
        RoomPtr ben = fixture.join(QStringLiteral("ben"));
        SilentPeer liar(fixture, QStringLiteral("liar"));
        QTimer pongs;
        QObject::connect(&pongs, &QTimer::timeout, [&] { liar.socket.write(maskedClientFrame(0xA, "1")); });
        pongs.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.hub->members(QStringLiteral("lesson-1")).contains(QStringLiteral("liar")),
                                 30'000);
        QCOMPARE(ben->connectionState(), ConnectionState::Connected);
    }

    void floodingSenderOutlivesLatePongs()
    {
        RoomFixture fixture;  // pings every 50 ms: the flood's pongs come late
        RoomPtr ben = fixture.join(QStringLiteral("ben"));
        RoomPtr sender = fixture.join(flooder);
        auto senderListener = sender->createListener();
        EventLog senderLost(*senderListener, {RoomEventKind::Reconnecting, RoomEventKind::Disconnected});
        auto listener = ben->createListener();
        auto count = std::make_shared<int>(0);
        listener->on(RoomEventKind::DataReceived, [count](const RoomEvent&) { ++*count; });
        for (int n = 0; n < floodPackets; ++n)
            awaitTask(sender->localParticipant()->publishData(QByteArray(1000, 'f')));
        QTRY_COMPARE_WITH_TIMEOUT(*count, floodPackets, 120'000);
        QCOMPARE(senderLost.size(), 0);
    }

    void overflowingSenderIsClosed()
    {
        localservice::RoomHub::Options options = RoomFixture::fastHub();
        options.pingInterval = std::chrono::hours(1);
        options.senderRate = 1;
        options.senderBurst = 64 * 1024;
        options.heldBytesPerSender = 256 * 1024;
        RoomFixture fixture(options);
        RoomPtr ben = fixture.join(QStringLiteral("ben"));
        RoomPtr sender = fixture.join(flooder);
        auto listener = sender->createListener();
        EventLog lost(*listener, {RoomEventKind::Reconnecting, RoomEventKind::Disconnected});
        auto benListener = ben->createListener();
        EventLog benLost(*benListener, {RoomEventKind::Reconnecting, RoomEventKind::Disconnected});
        for (int n = 0; n < 400; ++n)
            awaitTask(sender->localParticipant()->publishData(QByteArray(1000, 'f')));
        QTRY_VERIFY_WITH_TIMEOUT(lost.size() > 0, 30'000);
        QCOMPARE(benLost.size(), 0);
    }

    // Each publish checks the room's tracks, so a member may have only a few: the rest of
    // ten thousand are refused before any of that work.
    void aMembersTracksAreCapped()
    {
        RoomFixture fixture;
        RawPeer watcher(fixture.service->roomHubUrl());
        watcher.join(fixture.token(QStringLiteral("ben")));
        int published = 0;
        QObject::connect(&watcher.socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
            const auto message = protocol::decodeControl(text.toUtf8());
            if (message && message->value(QStringLiteral("type")).toString() == QStringLiteral("trackPublished"))
                ++published;
        });
        RawPeer eve(fixture.service->roomHubUrl());
        eve.join(fixture.token(QStringLiteral("eve")));
        constexpr int attempts = 10'001;
        for (int n = 0; n < attempts; ++n) {
            eve.sendJson({{QStringLiteral("type"), QStringLiteral("publish")},
                          {QStringLiteral("track"), QJsonObject{{QStringLiteral("sid"), QStringLiteral("TR_%1").arg(n)},
                                                                {QStringLiteral("kind"), QStringLiteral("video")}}}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(published + eve.errors.size(), attempts, 60'000);
        QCOMPARE(published, 16);
        QCOMPARE(eve.errors.last(), QStringLiteral("Too many tracks."));
    }

    // A frame's sequence number and time become integers in every receiver: frames whose
    // numbers are out of range are refused by the hub, not relayed.
    void framesOutOfRangeAreNotRelayed_data()
    {
        QTest::addColumn<QJsonObject>("timing");
        QTest::addColumn<bool>("relayed");
        const auto timing = [](const QJsonValue& seq, const QJsonValue& ts) {
            QJsonObject header;
            if (!seq.isUndefined())
                header.insert(QStringLiteral("seq"), seq);
            if (!ts.isUndefined())
                header.insert(QStringLiteral("ts"), ts);
            return header;
        };
        QTest::newRow("in range") << timing(7, 1.7e12) << true;
        QTest::newRow("sequence past 2^63") << timing(1e300, 1.7e12) << false;
        QTest::newRow("time past 2^63") << timing(7, 1e300) << false;
        QTest::newRow("negative sequence") << timing(-1, 1.7e12) << false;
        QTest::newRow("fractional time") << timing(7, 1.5) << false;
        QTest::newRow("time missing") << timing(7, QJsonValue::Undefined) << false;
        QTest::newRow("sequence as text") << timing(QStringLiteral("7"), 1.7e12) << false;
    }

    void framesOutOfRangeAreNotRelayed()
    {
        QFETCH(QJsonObject, timing);
        QFETCH(bool, relayed);
        RoomFixture fixture;
        RawPeer watcher(fixture.service->roomHubUrl());
        watcher.join(fixture.token(QStringLiteral("ben")));
        QSignalSpy frames(&watcher.socket, &QWebSocket::binaryMessageReceived);
        RawPeer eve(fixture.service->roomHubUrl());
        eve.join(fixture.token(QStringLiteral("eve")));
        eve.sendJson({{QStringLiteral("type"), QStringLiteral("publish")},
                      {QStringLiteral("track"), QJsonObject{{QStringLiteral("sid"), QStringLiteral("TR_cam")},
                                                            {QStringLiteral("kind"), QStringLiteral("video")}}}});
        // Key frames, which the hub relays to a receiver whatever came before.
        const QJsonObject keyFrame{{QStringLiteral("sid"), QStringLiteral("TR_cam")},
                                   {QStringLiteral("key"), true},
                                   {QStringLiteral("layer"), 0},
                                   {QStringLiteral("ref"), -1}};
        QJsonObject header = keyFrame;
        for (auto i = timing.begin(); i != timing.end(); ++i)
            header.insert(i.key(), i.value());
        eve.socket.sendBinaryMessage(protocol::encodeFrame(header, "vp8"));
        // A frame in range sent after it shows that everything before has been handled.
        QJsonObject last = keyFrame;
        last.insert(QStringLiteral("seq"), 8);
        last.insert(QStringLiteral("ts"), 1.7e12);
        eve.socket.sendBinaryMessage(protocol::encodeFrame(last, "last"));
        QTRY_VERIFY(!frames.isEmpty() && protocol::decodeFrame(frames.last().first().toByteArray())->picture == "last");
        QCOMPARE(frames.size(), relayed ? 2 : 1);
        QCOMPARE(eve.errors.size(), relayed ? 0 : 1);
    }

    // Connections that have not joined are counted for the whole hub, whatever address
    // they come from; a join makes room.
    void waitingConnectionsAreCappedInAll()
    {
        localservice::RoomHub::Options options = RoomFixture::fastHub();
        options.maxWaitingPeers = 2;
        RoomFixture fixture(options);
        RawPeer first(fixture.service->roomHubUrl());
        RawPeer second(fixture.service->roomHubUrl());
        QWebSocket third;
        QSignalSpy closed(&third, &QWebSocket::disconnected);
        third.open(fixture.service->roomHubUrl());
        QVERIFY(closed.wait());
        QCOMPARE(first.socket.state(), QAbstractSocket::ConnectedState);

        first.join(fixture.token(QStringLiteral("ben")));
        RawPeer fourth(fixture.service->roomHubUrl());
        fourth.join(fixture.token(QStringLiteral("eve")));
        QCOMPARE(fixture.hub->members(QStringLiteral("lesson-1")), (QStringList{"ben", "eve"}));
    }
};

QTEST_GUILESS_MAIN(TestRoomHubLimits)
#include "tst_room_hub_limits.moc"
