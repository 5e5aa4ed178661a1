#include "app/room/session_logger.h"
#include "platform/cloud/cloud_app.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/rtc_version.h"
#include "tests/rtc/room_fixture.h"

#include <QtTest>

using lesson_diagnostics::NetworkSample;
using lesson_diagnostics::Readings;
using lesson_diagnostics::StreamReading;

namespace {

using Entries = QList<cloud::ValueMap>;

cloud::CollectionReference sessions()
{
    return cloud::CloudApp::instance().documents().collection(QStringLiteral("livekit-log"));
}

Entries entriesOf(const QString& sessionId)
{
    Entries entries;
    const cloud::QuerySnapshot logs = awaitTask(sessions().doc(sessionId).collection(QStringLiteral("logs")).get());
    for (const cloud::DocumentSnapshot& log : logs.docs)
        entries.append(log.data);
    return entries;
}

Entries withEvent(const Entries& entries, const QString& event)
{
    Entries found;
    for (const cloud::ValueMap& entry : entries) {
        if (entry.value(QStringLiteral("event")).toString() == event)
            found.append(entry);
    }
    return found;
}

Entries networkSamples(const Entries& entries)
{
    Entries found;
    for (const cloud::ValueMap& entry : entries) {
        if (entry.value(QStringLiteral("type")).toString() == QLatin1String("network"))
            found.append(entry);
    }
    return found;
}

// A room for the logger's own user, made and logged as the lobby does: started before it
// connects.
struct LoggedSeat {
    rtc::RoomPtr room;
    std::unique_ptr<SessionLogger> logger;

    LoggedSeat(RoomFixture& fixture, const QString& sessionId, std::chrono::milliseconds sampleInterval,
               rtc::Room::Options options = {})
        : room(rtc::Room::create(options))
        , logger(std::make_unique<SessionLogger>(QStringLiteral("tutor"), room, sessionId, sampleInterval))
    {
        logger->start();
        awaitTask(room->connect(fixture.service->roomHubUrl().toString(),
                                fixture.token(QStringLiteral("ana"), sessionId, QStringLiteral("tutor"))));
    }
    ~LoggedSeat()
    {
        awaitTask(logger->dispose());
        awaitTask(room->dispose());
    }
};

constexpr std::chrono::hours neverSamples{1};

QImage greenFrame()
{
    QImage image(QSize(160, 90), QImage::Format_ARGB32);
    image.fill(Qt::green);
    return image;
}

StreamReading reading(double at, std::optional<double> bytes, std::optional<double> received,
                      std::optional<double> lost, std::optional<double> jitter)
{
    return StreamReading{at, bytes, received, lost, jitter};
}

}  // namespace

class TestSessionLogger : public QObject {
    Q_OBJECT

    QTemporaryDir defaultAppFolder;

private slots:
    void initTestCase()
    {
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = defaultAppFolder.path();
        awaitTask(cloud::CloudApp::initializeDefault(options));
    }

    void networkSample_data()
    {
        QTest::addColumn<Readings>("previous");
        QTest::addColumn<Readings>("current");
        QTest::addColumn<std::optional<double>>("bitrateKbps");
        QTest::addColumn<std::optional<double>>("packetLossPct");
        QTest::addColumn<std::optional<double>>("jitterMs");

        const Readings start{{"a", reading(1000, 0, 0, 0, 0.004)}};
        QTest::newRow("deltas over two seconds")
            << start << Readings{{"a", reading(3000, 25'000, 90, 10, 0.006)}} << std::optional(100.0)
            << std::optional(10.0) << std::optional(6.0);
        QTest::newRow("audio and video add up, jitter is their mean")
            << Readings{{"a", reading(1000, 0, 0, 0, 0.002)}, {"v", reading(1000, 0, 0, 0, 0.004)}}
            << Readings{{"a", reading(2000, 1000, 10, 0, 0.002)}, {"v", reading(2000, 9000, 30, 0, 0.008)}}
            << std::optional(80.0) << std::optional(0.0) << std::optional(5.0);
        QTest::newRow("unchanged reading counts only for jitter")
            << start << start << std::optional<double>() << std::optional<double>() << std::optional(4.0);
        QTest::newRow("nothing received nor lost is no loss")
            << start << Readings{{"a", reading(3000, 0, 0, 0, {})}} << std::optional(0.0) << std::optional(0.0)
            << std::optional<double>();
        QTest::newRow("a missing packet counter gives no loss")
            << start << Readings{{"a", reading(3000, 1000, 5, {}, {})}} << std::optional(4.0)
            << std::optional<double>() << std::optional<double>();
        QTest::newRow("counters running backwards count for nothing")
            << Readings{{"a", reading(1000, 5000, 50, 5, {})}} << Readings{{"a", reading(3000, 1000, 10, 0, {})}}
            << std::optional<double>() << std::optional<double>() << std::optional<double>();
        QTest::newRow("a new track has no previous reading")
            << start << Readings{{"b", reading(3000, 9000, 9, 1, 0.01)}} << std::optional<double>()
            << std::optional<double>() << std::optional(10.0);
    }
    void networkSample()
    {
        QFETCH(Readings, previous);
        QFETCH(Readings, current);
        const NetworkSample sample = lesson_diagnostics::networkSample(current, previous);
        QTEST(sample.bitrateKbps, "bitrateKbps");
        QTEST(sample.packetLossPct, "packetLossPct");
        QTEST(sample.jitterMs, "jitterMs");
    }

    void writesTheSessionAndOneEntryPerEvent()
    {
        RoomFixture fixture;
        const QString lesson = QStringLiteral("lesson-events");
        LoggedSeat ana(fixture, lesson, neverSamples);
        rtc::RoomPtr ben = fixture.join(QStringLiteral("ben"), lesson);

        awaitTask(ben->localParticipant()->publishData("hand", {.topic = QStringLiteral("mivora.hand")}));
        awaitTask(ben->localParticipant()->publishData("plain"));
        auto share = rtc::makeShared(
            new rtc::LocalVideoTrack(rtc::TrackSource::ScreenShare, QSize(320, 180), 15, 2'500'000));
        awaitTask(ben->localParticipant()->publishVideoTrack(share));
        QTRY_COMPARE(withEvent(entriesOf(lesson), QStringLiteral("track_subscribed")).size(), 1);

        const cloud::DocumentSnapshot session = awaitTask(sessions().doc(lesson).get());
        QCOMPARE(session.data.value(QStringLiteral("sessionId")).toString(), lesson);
        QCOMPARE(session.data.value(QStringLiteral("role")).toString(), QStringLiteral("tutor"));
        QVERIFY(session.data.contains(QStringLiteral("updatedAt")));

        const Entries entries = entriesOf(lesson);
        const Entries connected = withEvent(entries, QStringLiteral("connected"));
        QCOMPARE(connected.size(), 1);
        QCOMPARE(connected[0].value(QStringLiteral("userId")).toString(), QStringLiteral("ana"));
        QCOMPARE(connected[0].value(QStringLiteral("name")).toString(), QStringLiteral("ANA"));
        QCOMPARE(connected[0].value(QStringLiteral("type")).toString(), QStringLiteral("event"));
        QVERIFY(connected[0].value(QStringLiteral("timestamp")).isInteger());

        const Entries joined = withEvent(entries, QStringLiteral("participant_connected"));
        QCOMPARE(joined.size(), 1);
        QCOMPARE(joined[0].value(QStringLiteral("userId")).toString(), QStringLiteral("ben"));

        const Entries data = withEvent(entries, QStringLiteral("data_received"));
        QCOMPARE(data.size(), 2);
        QSet<QString> topics;
        for (const cloud::ValueMap& packet : data) {
            QCOMPARE(packet.value(QStringLiteral("userId")).toString(), QStringLiteral("ben"));
            if (packet.contains(QStringLiteral("topic")))
                topics.insert(packet.value(QStringLiteral("topic")).toString());
        }
        QCOMPARE(topics, QSet<QString>{QStringLiteral("mivora.hand")});

        QVERIFY(withEvent(entries, QStringLiteral("track_published")).isEmpty());
        const Entries started = withEvent(entries, QStringLiteral("screen_share_started"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].value(QStringLiteral("screenShare")).toBool(), true);
        QCOMPARE(started[0].value(QStringLiteral("source")).toString(), QStringLiteral("screenShareVideo"));
        QCOMPARE(started[0].value(QStringLiteral("kind")).toString(), QStringLiteral("video"));
        QCOMPARE(started[0].value(QStringLiteral("userId")).toString(), QStringLiteral("ben"));
        awaitTask(ben->dispose());
    }

    void samplesTheNetworkOnlyWhileRemoteTracksReport()
    {
        RoomFixture fixture;
        const QString lesson = QStringLiteral("lesson-samples");
        rtc::Room::Options fastStats;
        fastStats.pingInterval = std::chrono::milliseconds(30);
        LoggedSeat ana(fixture, lesson, std::chrono::milliseconds(60), fastStats);

        // Our own camera's frames give a round-trip time, but with nothing received there is
        // no sample.
        auto camera = rtc::makeShared(new rtc::LocalVideoTrack(rtc::TrackSource::Camera, QSize(160, 90), 30, 1'700'000));
        awaitTask(ana.room->localParticipant()->publishVideoTrack(camera));
        QTimer ownFrames;
        QObject::connect(&ownFrames, &QTimer::timeout, [&camera] { camera->feedFrame(greenFrame()); });
        ownFrames.start(10);
        QTRY_VERIFY(!withEvent(entriesOf(lesson), QStringLiteral("local_track_published")).isEmpty());
        QTest::qWait(300);
        QVERIFY(networkSamples(entriesOf(lesson)).isEmpty());

        rtc::RoomPtr ben = fixture.join(QStringLiteral("ben"), lesson);
        auto benCamera =
            rtc::makeShared(new rtc::LocalVideoTrack(rtc::TrackSource::Camera, QSize(160, 90), 30, 1'700'000));
        awaitTask(ben->localParticipant()->publishVideoTrack(benCamera));
        QTimer frames;
        QObject::connect(&frames, &QTimer::timeout, [&benCamera] {
            benCamera->feedFrame(greenFrame());
        });
        frames.start(10);

        // The first sample that saw the video arrive; a later one may come from a moment when
        // a newly subscribed track had no earlier reading to compare with.
        const auto withBitrate = [&lesson]() -> std::optional<cloud::ValueMap> {
            for (const cloud::ValueMap& sample : networkSamples(entriesOf(lesson))) {
                if (sample.value(QStringLiteral("bitrateKbps")).toDouble() > 0)
                    return sample;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(withBitrate(), 10'000);
        frames.stop();
        ownFrames.stop();

        const cloud::ValueMap sample = *withBitrate();
        QCOMPARE(sample.value(QStringLiteral("userId")).toString(), QStringLiteral("ana"));
        QVERIFY(sample.value(QStringLiteral("packetLossPct")).isNumber());
        QVERIFY(sample.value(QStringLiteral("jitterMs")).isNumber());
        QVERIFY(sample.value(QStringLiteral("rttMs")).isNumber());
        QVERIFY(sample.value(QStringLiteral("connectionQuality")).isString());
        const cloud::ValueMap client = sample.value(QStringLiteral("client")).toMap();
        QCOMPARE(client.value(QStringLiteral("browser")).toString(), QStringLiteral("Mivora Desktop"));
        QCOMPARE(client.value(QStringLiteral("device")).toString(), QStringLiteral("desktop"));
        QVERIFY(!client.value(QStringLiteral("os")).toString().isEmpty());
        QCOMPARE(client.value(QStringLiteral("sdk")).toString(), rtc::clientVersion());
        QVERIFY(!rtc::clientVersion().isEmpty());
        QVERIFY(!sample.contains(QStringLiteral("event")));
        awaitTask(ben->dispose());
    }

    void writesNothingAfterDispose()
    {
        RoomFixture fixture;
        const QString lesson = QStringLiteral("lesson-dispose");
        LoggedSeat ana(fixture, lesson, std::chrono::milliseconds(20));
        rtc::RoomPtr ben = fixture.join(QStringLiteral("ben"), lesson);
        QTRY_COMPARE(withEvent(entriesOf(lesson), QStringLiteral("participant_connected")).size(), 1);

        awaitTask(ana.logger->dispose());
        awaitTask(ana.logger->dispose());
        ana.logger->start();
        const qsizetype written = entriesOf(lesson).size();

        // The room itself still delivers: the logger is the only one that stopped.
        auto watcher = ana.room->createListener();
        EventLog delivered(*watcher, {rtc::RoomEventKind::DataReceived});
        awaitTask(ben->localParticipant()->publishData("late"));
        QTRY_COMPARE(delivered.size(), 1);
        QTest::qWait(100);
        QCOMPARE(entriesOf(lesson).size(), written);
        awaitTask(ben->dispose());
    }

    void invalidRoomNameWritesNothing_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("empty") << QString();
        QTest::newRow("path") << QStringLiteral("lesson/x");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("reserved") << QStringLiteral("__lesson__");
    }
    void invalidRoomNameWritesNothing()
    {
        QFETCH(QString, sessionId);
        RoomFixture fixture;
        const QList<cloud::DocumentSnapshot> before = awaitTask(sessions().get()).docs;

        rtc::RoomPtr room = fixture.join(QStringLiteral("ana"));
        SessionLogger logger(QStringLiteral("student"), room, sessionId, std::chrono::milliseconds(10));
        logger.start();
        rtc::RoomPtr ben = fixture.join(QStringLiteral("ben"));
        auto watcher = room->createListener();
        EventLog delivered(*watcher, {rtc::RoomEventKind::DataReceived});
        awaitTask(ben->localParticipant()->publishData("hi"));
        QTRY_COMPARE(delivered.size(), 1);
        QTest::qWait(50);

        QCOMPARE(awaitTask(sessions().get()).docs.size(), before.size());
        QVERIFY(entriesOf(QStringLiteral("lesson")).isEmpty());
        awaitTask(logger.dispose());
        awaitTask(ben->dispose());
        awaitTask(room->dispose());
    }
};

QTEST_MAIN(TestSessionLogger)
#include "tst_session_logger.moc"
