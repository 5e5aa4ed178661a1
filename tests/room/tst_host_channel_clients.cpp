#include "app/room/capture_exclusion.h"
#include "app/room/overlay_input.h"
#include "host/linux/host_channels.h"
#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/engine/fake_host_messenger.h"

#include <QtTest>

using namespace engine;


namespace {

// The host side of the channels: either the Linux runner's own answers, or one scripted
// reply for every call. Replies come on a later pass of the event loop, as a real host's do.
class FakeHost : public FakeHostMessenger {
public:
    FakeHost() { answerLater = true; }

    std::optional<QByteArray> scripted;
    QList<codec::MethodCall> calls;

protected:
    QByteArray answerFor(const QString& channel, const QByteArray& message) override
    {
        calls.append(*codec::decodeMethodCall(bytesOf(message)));
        if (scripted)
            return *scripted;
        if (channel == QLatin1String(host::captureExclusionChannel))
            return toByteArray(host::replyTo(bytesOf(message), host::answerCaptureExclusion));
        if (channel == QLatin1String(host::overlayInputChannel))
            return toByteArray(host::replyTo(bytesOf(message), host::answerOverlayInput));
        return QByteArray();
    }
};

QByteArray success(const codec::Value& value)
{
    return toByteArray(codec::encodeSuccessEnvelope(value));
}

QByteArray errorReply()
{
    return toByteArray(codec::encodeErrorEnvelope("denied", "No."));
}

const QByteArray notImplemented;

}  // namespace

class TestHostChannelClients : public QObject {
    Q_OBJECT

    FakeHost messenger;
    std::unique_ptr<Engine> engine;

private slots:
    void init()
    {
        messenger = FakeHost();
        engine = std::make_unique<Engine>(QString(), QStringList(), nullptr, messenger);
    }
    void cleanup() { engine.reset(); }

    void mapsCaptureExclusionAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<CaptureExclusionStatus>("status");
        QTest::newRow("applied") << success("applied") << CaptureExclusionStatus::applied;
        QTest::newRow("bestEffort") << success("bestEffort") << CaptureExclusionStatus::bestEffort;
        QTest::newRow("unsupported") << success("unsupported") << CaptureExclusionStatus::unsupported;
        QTest::newRow("another text") << success("denied") << CaptureExclusionStatus::failed;
        QTest::newRow("no value") << success({}) << CaptureExclusionStatus::failed;
        QTest::newRow("not a text") << success(true) << CaptureExclusionStatus::failed;
        QTest::newRow("error") << errorReply() << CaptureExclusionStatus::failed;
        QTest::newRow("not implemented") << notImplemented << CaptureExclusionStatus::unsupported;
    }

    void mapsCaptureExclusionAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(CaptureExclusionStatus, status);
        messenger.scripted = reply;
        QCOMPARE(toString(awaitTask(CaptureExclusion::setExcluded(true))), toString(status));
        QCOMPARE(messenger.calls.size(), 1);
        QCOMPARE(messenger.calls.first().method, std::string("setExcluded"));
        QCOMPARE(messenger.calls.first().arguments, codec::Value(codec::Map{{"excluded", true}}));
    }

    void mapsOverlayInputAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("answer");
        QTest::newRow("true") << success(true) << true;
        QTest::newRow("false") << success(false) << false;
        QTest::newRow("no value") << success({}) << false;
        QTest::newRow("not a bool") << success("yes") << false;
        QTest::newRow("error") << errorReply() << false;
        QTest::newRow("not implemented") << notImplemented << false;
    }

    void mapsOverlayInputAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, answer);
        messenger.scripted = reply;
        QCOMPARE(awaitTask(OverlayInput::setClickThrough(false)), answer);
        QCOMPARE(messenger.calls.first().method, std::string("setClickThrough"));
        QCOMPARE(messenger.calls.first().arguments, codec::Value(codec::Map{{"enabled", false}}));
    }

    // What each operation sends, and what the Linux runner answers it.
    void talksToTheLinuxRunner()
    {
        QCOMPARE(toString(awaitTask(CaptureExclusion::setExcluded(false))), toString(CaptureExclusionStatus::unsupported));
        QCOMPARE(awaitTask(OverlayInput::setOverlayWindow(true)), false);
        QCOMPARE(awaitTask(OverlayInput::setClickThrough(true)), true);
        QCOMPARE(awaitTask(OverlayInput::setInteractiveRects({QRectF(QPointF(100, 650), QPointF(600, 706))})), true);
        QCOMPARE(awaitTask(OverlayInput::setInteractiveRects({})), true);
        QCOMPARE(awaitTask(OverlayInput::setFloatAboveFullScreen(true)), false);

        const QList<std::pair<std::string, codec::Value>> sent{
            {"setExcluded", codec::Map{{"excluded", false}}},
            {"setOverlayWindow", codec::Map{{"enabled", true}}},
            {"setClickThrough", codec::Map{{"enabled", true}}},
            // Whole numbers stay doubles on the wire.
            {"setInteractiveRects",
             codec::Map{{"rects", codec::List{codec::Map{{"height", 56.0}, {"width", 500.0}, {"x", 100.0}, {"y", 650.0}}}}}},
            {"setInteractiveRects", codec::Map{{"rects", codec::List{}}}},
            {"setFloatAboveFullScreen", codec::Map{{"enabled", true}}},
        };
        QCOMPARE(messenger.calls.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(messenger.calls[i].method, sent[i].first);
            QVERIFY2(messenger.calls[i].arguments == sent[i].second, sent[i].first.c_str());
        }
    }

    void withoutAHostNothingIsApplied()
    {
        engine.reset();
        QCOMPARE(toString(awaitTask(CaptureExclusion::setExcluded(true))), toString(CaptureExclusionStatus::unsupported));
        QCOMPARE(awaitTask(OverlayInput::setOverlayWindow(true)), false);
        QCOMPARE(awaitTask(OverlayInput::setInteractiveRects({QRectF(0, 0, 10, 10)})), false);
        QVERIFY(messenger.calls.isEmpty());
    }

    void anUnreadableAnswerReachesTheCaller()
    {
        messenger.scripted = QByteArray("\x02", 1);
        QVERIFY_THROWS_EXCEPTION(MalformedReply, awaitTask(CaptureExclusion::setExcluded(true)));
        QVERIFY_THROWS_EXCEPTION(MalformedReply, awaitTask(OverlayInput::setClickThrough(true)));
    }

    void namesTheStatus()
    {
        QCOMPARE(toString(CaptureExclusionStatus::applied), QStringLiteral("CaptureExclusionStatus.applied"));
        QCOMPARE(toString(CaptureExclusionStatus::bestEffort), QStringLiteral("CaptureExclusionStatus.bestEffort"));
        QCOMPARE(toString(CaptureExclusionStatus::unsupported), QStringLiteral("CaptureExclusionStatus.unsupported"));
        QCOMPARE(toString(CaptureExclusionStatus::failed), QStringLiteral("CaptureExclusionStatus.failed"));
    }
};

QTEST_GUILESS_MAIN(TestHostChannelClients)
#include "tst_host_channel_clients.moc"
