#include "tests/rtc/room_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int roundTrips = 1000;
constexpr int receiverCount = 30;
constexpr int floodPackets = 500;
const QByteArray payload(200, 'p');

void waitUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    if (!done())
        loop.exec();
}

// One packet out, its echo back: the echoing peer answers each packet it receives.
void measureRoundTrip(RoomFixture& fixture)
{
    rtc::RoomPtr sender = fixture.join(QStringLiteral("sender"));
    rtc::RoomPtr echo = fixture.join(QStringLiteral("echo"));
    auto echoListener = echo->createListener();
    echoListener->on(rtc::RoomEventKind::DataReceived,
                     [&](const rtc::RoomEvent& event) { echo->localParticipant()->publishData(event.data); });
    auto senderListener = sender->createListener();
    int answered = 0;
    senderListener->on(rtc::RoomEventKind::DataReceived, [&](const rtc::RoomEvent&) { ++answered; });

    QList<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < roundTrips; ++i) {
        clock.start();
        sender->localParticipant()->publishData(payload);
        waitUntil([&] { return answered == i + 1; });
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("round trip of %d packets of %lld bytes: median %.3f ms, p99 %.3f ms\n", roundTrips,
                qlonglong(payload.size()), times[times.size() / 2], times[int(times.size() * 0.99)]);
}

void measureFanOut(RoomFixture& fixture)
{
    rtc::RoomPtr sender = fixture.join(QStringLiteral("sender"), QStringLiteral("fan-out"));
    QList<rtc::RoomPtr> receivers;
    QList<std::shared_ptr<rtc::RoomListener>> listeners;
    qint64 delivered = 0;
    for (int i = 0; i < receiverCount; ++i) {
        receivers.append(fixture.join(QStringLiteral("r%1").arg(i), QStringLiteral("fan-out")));
        listeners.append(receivers.last()->createListener());
        listeners.last()->on(rtc::RoomEventKind::DataReceived, [&](const rtc::RoomEvent&) { ++delivered; });
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < floodPackets; ++i)
        sender->localParticipant()->publishData(payload);
    waitUntil([&] {
        return delivered == qint64(floodPackets) * receiverCount || clock.elapsed() > 30'000;
    });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("one sender to %d receivers: %.0f packets/s (%lld of %lld deliveries, %.0f/s)\n", receiverCount,
                double(delivered) / receiverCount / seconds, qlonglong(delivered),
                qlonglong(floodPackets) * receiverCount, double(delivered) / seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RoomFixture fixture;
    measureRoundTrip(fixture);
    measureFanOut(fixture);
    return 0;
}
