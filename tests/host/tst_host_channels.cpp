#include "host/linux/host_channels.h"

#include <QtTest>

Q_DECLARE_METATYPE(engine::codec::Value)

using namespace engine::codec;

namespace {

Map enabled(bool on)
{
    return Map{{Value("enabled"), Value(on)}};
}

// What the module receives: the success value, or "not implemented".
QString answerText(const Bytes& reply)
{
    auto envelope = decodeEnvelope(reply);
    if (!envelope)
        return "malformed";
    if (envelope->kind == Envelope::Kind::notImplemented)
        return "not implemented";
    if (envelope->kind == Envelope::Kind::error)
        return "error";
    if (const bool* flag = envelope->result.get<bool>())
        return *flag ? "true" : "false";
    if (const std::string* text = envelope->result.get<std::string>())
        return QString::fromStdString(*text);
    return "other";
}

}  // namespace

class TestHostChannels : public QObject {
    Q_OBJECT

private slots:
    void answersAsLinuxCan_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Value>("arguments");
        QTest::addColumn<QString>("answer");

        auto row = [](const char* name, const char* channel, const char* method, const Value& arguments,
                      const char* answer) {
            QTest::newRow(name) << QString(channel) << QString(method) << arguments << QString(answer);
        };
        using namespace host;
        const Value rects(Map{{Value("rects"), Value(List{Map{{Value("x"), Value(10.9)}}})}});
        row("exclude", captureExclusionChannel, "setExcluded", Map{{Value("excluded"), Value(true)}}, "unsupported");
        row("exclude without argument", captureExclusionChannel, "setExcluded", Value(), "unsupported");
        row("unknown exclusion method", captureExclusionChannel, "setExclude", Value(), "not implemented");
        row("overlay on", overlayInputChannel, "setOverlayWindow", enabled(true), "false");
        row("overlay off", overlayInputChannel, "setOverlayWindow", enabled(false), "false");
        row("click-through", overlayInputChannel, "setClickThrough", enabled(true), "true");
        row("rectangles", overlayInputChannel, "setInteractiveRects", rects, "true");
        row("unreadable rectangles", overlayInputChannel, "setInteractiveRects", Value("x"), "true");
        row("float above full screen", overlayInputChannel, "setFloatAboveFullScreen", enabled(true), "not implemented");
        row("method names match exactly", overlayInputChannel, "setClickThroughX", Value(), "not implemented");
        row("key status", updatesChannel, "signatureKeyStatus", Value(), "unavailable");
        row("unknown updates method", updatesChannel, "checkForUpdates", Value(), "not implemented");
    }

    void answersAsLinuxCan()
    {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        QFETCH(Value, arguments);
        QFETCH(QString, answer);

        const QHash<QString, host::AnswerFunction> answers{{host::captureExclusionChannel, host::answerCaptureExclusion},
                                                           {host::overlayInputChannel, host::answerOverlayInput},
                                                           {host::updatesChannel, host::answerUpdates}};
        const Bytes reply = host::replyTo(encodeMethodCall({method.toStdString(), arguments}), answers.value(channel));
        QCOMPARE(answerText(reply), answer);
    }

    void answersMalformedCallsAsNotImplemented()
    {
        QVERIFY(host::replyTo(Bytes{0x07, 0x05}, host::answerUpdates).empty());
        QVERIFY(host::replyTo({}, host::answerUpdates).empty());
    }
};

QTEST_GUILESS_MAIN(TestHostChannels)
#include "tst_host_channels.moc"
