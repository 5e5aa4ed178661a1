// Data packets through the room hub on loopback, against a bare WebSocket relay in the
// same process and run (one that forwards every message to the other sockets and does
// nothing else, to clients that only count what they get): the round trip of one packet in
// rooms of 2, 8 and 16, and one sender's flood to 30 receivers. The round trip is also
// measured against its floor: the same relay, its clients taking each message on the next
// turn of the event loop, as a room's listeners must deliver their events. Exits non-zero
// when a measure does not finish.

#include "bench/side_by_side.h"
#include "platform/rtc/room_protocol.h"
#include "tests/rtc/room_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>

namespace {

constexpr int roundTrips = 300;
constexpr int roomSizes[] = {2, 8, 16};
constexpr int receiverCount = 30;
constexpr int floodPackets = 3'000;
constexpr qint64 giveUpMs = 120'000;
const QByteArray payload(200, 'p');

// Runs the event loop until `done`; false when it gave up first.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > giveUpMs)
            loop.quit();
    });
    poll.start(0);
    if (!done())
        loop.exec();
    return done();
}

// The yardstick: a WebSocket server that forwards each binary message to every other client.
class BareRelay : public QObject {
public:
    BareRelay() : server(QStringLiteral("relay"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);  // the server hands it over unowned
                clients.append(socket);
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                                 [this, socket](const QByteArray& message) {
                                     for (QWebSocket* other : std::as_const(clients)) {
                                         if (other != socket)
                                             other->sendBinaryMessage(message);
                                     }
                                 });
            }
        });
    }

    // A client; `onNextTurn` has it take each message on the next turn of the event loop
    // instead of inside the socket's signal.
    std::unique_ptr<QWebSocket> connect(const std::function<void()>& onMessage, bool onNextTurn = false)
    {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, this, [this, onMessage, onNextTurn] {
            if (onNextTurn)
                QMetaObject::invokeMethod(this, onMessage, Qt::QueuedConnection);
            else
                onMessage();
        });
        const qsizetype before = clients.size();
        socket->open(server.serverUrl());
        waitUntil([&] { return clients.size() > before && socket->state() == QAbstractSocket::ConnectedState; });
        return socket;
    }

private:
    QWebSocketServer server;
    QList<QWebSocket*> clients;
};

// What a data packet looks like on the wire, so the relay carries the same bytes.
QByteArray dataMessage(const QString& room)
{
    return rtc::protocol::encodeDataPacket({room, {}, true, payload});
}

bool finished = true;

double timed(const std::function<bool()>& run)
{
    QElapsedTimer clock;
    clock.start();
    if (!run())
        finished = false;
    return double(clock.nsecsElapsed()) / 1e6;
}

// The round trip's room on the bare relay: an echo, a sender, and members that count.
class RelayedRoom {
public:
    RelayedRoom(const QString& room, int roomSize, bool onNextTurn) : message(dataMessage(room))
    {
        echo = relay.connect([this] { echo->sendBinaryMessage(message); }, onNextTurn);
        sender = relay.connect([this] { ++answered; }, onNextTurn);
        for (int i = 2; i < roomSize; ++i)
            others.push_back(relay.connect([this] { ++othersGot; }, onNextTurn));
    }

    double roundTrip()
    {
        return timed([&] {
            const int target = answered + 1;
            sender->sendBinaryMessage(message);
            return waitUntil([&] { return answered >= target; });
        });
    }

private:
    BareRelay relay;
    const QByteArray message;
    std::unique_ptr<QWebSocket> echo;
    std::unique_ptr<QWebSocket> sender;
    std::vector<std::unique_ptr<QWebSocket>> others;
    int answered = 0;
    qint64 othersGot = 0;
};

// One packet out, its echo back: the echoing peer answers each packet it receives; the
// room's other members receive both, as the app's room does, and the relay's only count.
void measureRoundTrip(RoomFixture& fixture, int roomSize)
{
    const QString room = QStringLiteral("round-trip-%1").arg(roomSize);
    rtc::RoomPtr sender = fixture.join(QStringLiteral("sender"), room);
    rtc::RoomPtr echo = fixture.join(QStringLiteral("echo"), room);
    auto echoListener = echo->createListener();
    echoListener->on(rtc::RoomEventKind::DataReceived,
                     [&](const rtc::RoomEvent& event) { echo->localParticipant()->publishData(event.data); });
    auto senderListener = sender->createListener();
    int answered = 0;
    senderListener->on(rtc::RoomEventKind::DataReceived, [&](const rtc::RoomEvent&) { ++answered; });
    QList<rtc::RoomPtr> others;
    QList<std::shared_ptr<rtc::RoomListener>> otherListeners;
    qint64 othersGot = 0;
    for (int i = 2; i < roomSize; ++i) {
        others.append(fixture.join(QStringLiteral("member%1").arg(i), room));
        otherListeners.append(others.last()->createListener());
        otherListeners.last()->on(rtc::RoomEventKind::DataReceived, [&](const rtc::RoomEvent&) { ++othersGot; });
    }

    const auto ours = [&] {
        return timed([&] {
            const int target = answered + 1;
            sender->localParticipant()->publishData(payload);
            return waitUntil([&] { return answered >= target; });
        });
    };
    RelayedRoom relayed(room, roomSize, false);
    RelayedRoom floor(room, roomSize, true);
    const QByteArray what = QStringLiteral("round trip of a 200-byte packet, %1 in the room").arg(roomSize).toUtf8();
    bench::report(what.constData(), bench::sideBySide(roundTrips, ours, [&] { return relayed.roundTrip(); }), "ms",
                  "a bare WebSocket relay", "<= 1.2x");
    bench::report("the same against its floor", bench::sideBySide(roundTrips, ours, [&] { return floor.roundTrip(); }),
                  "ms", "the bare relay, its clients taking each message on the next turn of the event loop", "<= 1.2x");
}

void measureFanOut(RoomFixture& fixture)
{
    BareRelay relay;
    rtc::RoomPtr sender = fixture.join(QStringLiteral("sender"), QStringLiteral("fan-out"));
    QList<rtc::RoomPtr> receivers;
    QList<std::shared_ptr<rtc::RoomListener>> listeners;
    qint64 delivered = 0;
    for (int i = 0; i < receiverCount; ++i) {
        receivers.append(fixture.join(QStringLiteral("r%1").arg(i), QStringLiteral("fan-out")));
        listeners.append(receivers.last()->createListener());
        listeners.last()->on(rtc::RoomEventKind::DataReceived, [&](const rtc::RoomEvent&) { ++delivered; });
    }
    qint64 bareDelivered = 0;
    std::unique_ptr<QWebSocket> bareSender = relay.connect([] {});
    std::vector<std::unique_ptr<QWebSocket>> bareReceivers;
    for (int i = 0; i < receiverCount; ++i)
        bareReceivers.push_back(relay.connect([&] { ++bareDelivered; }));

    const qint64 all = qint64(floodPackets) * receiverCount;
    const QByteArray message = dataMessage(QStringLiteral("fan-out"));
    const bench::Pair pair = bench::sideBySide(
        3,
        [&] {
            return timed([&] {
                delivered = 0;
                for (int i = 0; i < floodPackets; ++i)
                    sender->localParticipant()->publishData(payload);
                const bool done = waitUntil([&] { return delivered >= all; });
                if (!done)
                    std::fprintf(stderr, "the hub delivered %lld of %lld packets\n", qlonglong(delivered), qlonglong(all));
                return done && sender->connectionState() == rtc::ConnectionState::Connected;
            });
        },
        [&] {
            return timed([&] {
                bareDelivered = 0;
                for (int i = 0; i < floodPackets; ++i)
                    bareSender->sendBinaryMessage(message);
                return waitUntil([&] { return bareDelivered >= all; });
            });
        });
    bench::report("3,000 packets from one sender to 30 receivers", pair, "ms", "a bare WebSocket relay", "completes");
    std::printf("  that is %.0f deliveries/s through the hub\n", double(all) / (pair.ours / 1000));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The hub's own liveness settings, as it runs in the program.
    RoomFixture fixture{localservice::RoomHub::Options{}};
    for (const int roomSize : roomSizes)
        measureRoundTrip(fixture, roomSize);
    measureFanOut(fixture);
    if (!finished) {
        std::fprintf(stderr, "a measure did not finish\n");
        return 1;
    }
    return 0;
}
