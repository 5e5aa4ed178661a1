// The room hub under hostile peers: one that floods, one that never reads, one that
// answers pings it never read.
#include "platform/rtc/room_protocol.h"
#include "tests/rtc/room_fixture.h"

#include <QFile>
#include <QTcpSocket>
#include <QtTest>
#include <unistd.h>

using namespace rtc;

namespace {

constexpr int receiverCount = 28;
constexpr int floodPackets = 3'000;
const QString flooder = QStringLiteral("flood");
const QString calm = QStringLiteral("r0");

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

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

        const qint64 idle = residentBytes();
        qint64 peak = idle;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(20);

        for (int n = 0; n < floodPackets; ++n) {
            QByteArray packet = QByteArray::number(n).rightJustified(6, '0');
            packet.append(QByteArray(1000, 'f'));
            awaitTask(sender->localParticipant()->publishData(packet));
        }
        awaitTask(receivers.first()->localParticipant()->publishData("calm"));

        QTRY_VERIFY_WITH_TIMEOUT(!fixture.hub->members(QStringLiteral("lesson-1")).contains(QStringLiteral("silent")),
                                 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(received->begin() + 1, received->end(),
                                             [](const Received& r) { return r.flood == floodPackets && r.calm == 1; }),
                                 120'000);
        sampler.stop();
        for (int i = 1; i < receiverCount; ++i) {
            const Received& mine = received->at(i);
            QVERIFY2(mine.inOrder, qPrintable(QStringLiteral("receiver %1").arg(i)));
            // The flood waited its turn; the calm packet did not wait behind it.
            QVERIFY2(mine.floodBeforeCalm < floodPackets, qPrintable(QString::number(mine.floodBeforeCalm)));
        }
        QCOMPARE(senderLost.size(), 0);
        // The hub shares one copy of each packet among its receivers and holds at most a
        // mebibyte for the silent one: the 4 MB flood fits easily.
        QVERIFY2(peak - idle < 150 * 1024 * 1024, qPrintable(QString::number((peak - idle) >> 20)));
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
};

QTEST_GUILESS_MAIN(TestRoomHubLimits)
#include "tst_room_hub_limits.moc"
