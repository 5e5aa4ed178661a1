#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/method_channel.h"
#include "platform/engine/module/value_conversion.h"
#include "tests/engine/fake_host_messenger.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QtTest>

using namespace engine;

namespace {

// An in-process host that answers each channel with its scripted reply.
class FakeHost : public FakeHostMessenger {
public:
    QHash<QString, QByteArray> replies;

protected:
    QByteArray answerFor(const QString& channel, const QByteArray&) override { return replies.value(channel); }
};

// QCoro::waitFor cannot carry an exception out; this names the one a call ended with.
QCoro::Task<QString> failureOf(QCoro::Task<MethodResult> call)
{
    try {
        co_await std::move(call);
        co_return "none";
    } catch (const MalformedReply&) {
        co_return "MalformedReply";
    } catch (const UnsupportedValue&) {
        co_return "UnsupportedValue";
    }
}

constexpr char channelName[] = "velqa.desktop/capture_exclusion";

}  // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT

private slots:
    void mapsRepliesToResults_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("answerLater");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("errorMessage");

        const auto success = int(MethodResult::Kind::success);
        const auto error = int(MethodResult::Kind::error);
        const auto notImplemented = int(MethodResult::Kind::notImplemented);
        for (bool later : {false, true}) {
            const char* when = later ? " (answered later)" : " (answered at once)";
            QTest::addRow("text%s", when) << toByteArray(codec::encodeSuccessEnvelope("applied")) << later << success
                                          << QVariant("applied") << QString() << QString();
            QTest::addRow("bool%s", when) << toByteArray(codec::encodeSuccessEnvelope(false)) << later << success
                                          << QVariant(false) << QString() << QString();
            QTest::addRow("null%s", when) << toByteArray(codec::encodeSuccessEnvelope({})) << later << success
                                          << QVariant() << QString() << QString();
            QTest::addRow("error%s", when) << toByteArray(codec::encodeErrorEnvelope("denied", "No.", std::int32_t(87)))
                                           << later << error << QVariant(87) << QString("denied") << QString("No.");
            QTest::addRow("error without message%s", when)
                << toByteArray(codec::encodeErrorEnvelope("denied", std::nullopt)) << later << error << QVariant()
                << QString("denied") << QString();
            QTest::addRow("empty reply%s", when) << QByteArray() << later << notImplemented << QVariant() << QString()
                                                 << QString();
        }
    }

    void mapsRepliesToResults()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, answerLater);
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, errorCode);
        QFETCH(QString, errorMessage);

        FakeHost host;
        host.answerLater = answerLater;
        host.replies.insert(channelName, reply);
        MethodChannel channel(channelName, host);

        const MethodResult result = QCoro::waitFor(channel.invokeMethod("setExcluded", QVariantMap{{"excluded", true}}));
        QCOMPARE(int(result.kind()), kind);
        if (result.isSuccess())
            QCOMPARE(result.value(), value);
        if (result.isError()) {
            QCOMPARE(result.errorCode(), errorCode);
            QCOMPARE(result.errorMessage(), errorMessage);
            QCOMPARE(result.errorMessage().isNull(), errorMessage.isNull());
            QCOMPARE(result.errorDetails(), value);
        }
    }

    void sendsTheCallEncoded()
    {
        FakeHost host;
        MethodChannel channel("velqa.desktop/overlay_input", host);
        const QVariantMap rect{{"x", 100.0}, {"y", 650.0}, {"width", 500.0}, {"height", 56.0}};
        QCoro::waitFor(channel.invokeMethod("setInteractiveRects", QVariantMap{{"rects", QVariantList{rect}}}));

        QCOMPARE(host.received.size(), 1);
        auto call = codec::decodeMethodCall(bytesOf(host.received.first()));
        QVERIFY(call);
        QCOMPARE(call->method, std::string("setInteractiveRects"));
        const codec::List* rects = call->arguments.find("rects")->get<codec::List>();
        QVERIFY(rects && rects->size() == 1);
        // Whole numbers given as doubles stay doubles on the wire.
        QCOMPARE(*rects->front().find("x"), codec::Value(100.0));
        QCOMPARE(*rects->front().find("height"), codec::Value(56.0));
    }

    void failsOnUnencodableArgumentsAndMalformedReplies()
    {
        FakeHost host;
        host.replies.insert(channelName, QByteArray("\x02", 1));
        MethodChannel channel(channelName, host);

        QCOMPARE(QCoro::waitFor(failureOf(channel.invokeMethod("setExcluded"))), QString("MalformedReply"));
        QCOMPARE(QCoro::waitFor(failureOf(channel.invokeMethod("setExcluded", QDateTime::currentDateTime()))),
                 QString("UnsupportedValue"));
        QCOMPARE(host.received.size(), 1);
    }

    void answersCallsFromTheHost_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("expectedReply");

        auto callOf = [](const char* method) { return toByteArray(codec::encodeMethodCall({method, std::int32_t(2)})); };
        QTest::newRow("success") << callOf("double") << toByteArray(codec::encodeSuccessEnvelope(std::int32_t(4)));
        QTest::newRow("error") << callOf("refuse") << toByteArray(codec::encodeErrorEnvelope("refused", "Refused."));
        QTest::newRow("not implemented") << callOf("other") << QByteArray();
        QTest::newRow("handler throws") << callOf("throw")
                                        << toByteArray(codec::encodeErrorEnvelope("error", "broken"));
        QTest::newRow("malformed call") << QByteArray("\x07\x05", 2)
                                        << toByteArray(codec::encodeErrorEnvelope(
                                               "malformed-call", "the message is not a valid method call"));
    }

    void answersCallsFromTheHost()
    {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, expectedReply);

        FakeHost host;
        MethodChannel channel("mivora/test", host);
        channel.setMethodCallHandler([](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // answers after a suspension
            if (method == "double")
                co_return MethodResult::success(arguments.toInt() * 2);
            if (method == "refuse")
                co_return MethodResult::error("refused", "Refused.");
            if (method == "throw")
                throw std::runtime_error("broken");
            co_return MethodResult::notImplemented();
        });
        QCOMPARE(host.call("mivora/test", call).toHex(' '), expectedReply.toHex(' '));

        channel.setMethodCallHandler({});
        QVERIFY(!host.moduleHandlers.contains("mivora/test"));
    }

    void convertsValuesBothWays()
    {
        const QVariantMap nested{{"list", QVariantList{1, qlonglong(1) << 40, 2.5, QString("ქ"), QVariant()}},
                                 {"bytes", QByteArray("\0\xff", 2)},
                                 {"flag", true}};
        const codec::Value encoded = fromVariant(QVariantMap{{"nested", nested}});
        QCOMPARE(toVariant(encoded), QVariant(QVariantMap{{"nested", nested}}));
        QCOMPARE(encoded.find("nested")->find("list")->get<codec::List>()->at(1), codec::Value(std::int64_t(1) << 40));
        QCOMPARE(fromVariant(QStringList{"a"}), codec::Value(codec::List{"a"}));

        // Keys that are not text have no QVariantMap form.
        const codec::Value mixedKeys(codec::Map{{std::int32_t(1), "one"}, {"two", std::int32_t(2)}});
        QCOMPARE(toVariant(mixedKeys), QVariant(QVariantMap{{"two", 2}}));
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
