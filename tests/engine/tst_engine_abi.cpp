#include "platform/engine/codec/method_codec.h"
#include "platform/engine/engine_abi.h"
#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"

#include <QtTest>

namespace {

MivoraEngine* theEngine = nullptr;
int moduleStarts = 0;

QByteArray toByteArray(const engine::codec::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// What a host's reply callback saw.
struct HostReply {
    bool called = false;
    QByteArray bytes;
};

void recordReply(const uint8_t* reply, size_t size, void* userData)
{
    auto* seen = static_cast<HostReply*>(userData);
    seen->called = true;
    seen->bytes = QByteArray(reinterpret_cast<const char*>(reply), qsizetype(size));
}

// A host handler that answers every call with the text in user data.
void answerWithText(const uint8_t*, size_t, MivoraReplyHandle* reply, void* userData)
{
    const auto answer = engine::codec::encodeSuccessEnvelope(static_cast<const char*>(userData));
    mivora_messenger_send_response(mivora_engine_messenger(theEngine), reply, answer.data(), answer.size());
}

void countFrame(void* userData)
{
    ++*static_cast<int*>(userData);
}

}  // namespace

void mivoraModuleMain(engine::Engine&)
{
    ++moduleStarts;
}

class TestEngineAbi : public QObject {
    Q_OBJECT

private slots:
    void startsTheModuleOnceOnTheFirstLoopPass()
    {
        QCOMPARE(moduleStarts, 0);
        QVERIFY(engine::Engine::current());
        QTRY_COMPARE(moduleStarts, 1);
        QTest::qWait(10);
        QCOMPARE(moduleStarts, 1);
        QVERIFY(!mivora_engine_create_view(theEngine, 10, 10));  // one view per engine
    }

    void carriesCallsFromTheModuleToHostHandlers()
    {
        MivoraMessenger* messenger =
            mivora_plugin_registrar_messenger(mivora_engine_plugin_registrar(theEngine, "host_channels"));
        QCOMPARE(messenger, mivora_engine_messenger(theEngine));
        static const char answer[] = "applied";
        mivora_messenger_set_handler(messenger, "test/host", answerWithText, const_cast<char*>(answer));

        engine::MethodChannel channel("test/host", engine::Engine::current()->messenger());
        engine::MethodResult result = QCoro::waitFor(channel.invokeMethod("setExcluded"));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value(), QVariant("applied"));

        mivora_messenger_set_handler(messenger, "test/host", nullptr, nullptr);
        QVERIFY(QCoro::waitFor(channel.invokeMethod("setExcluded")).isNotImplemented());
    }

    void carriesCallsFromTheHostToModuleHandlers()
    {
        MivoraMessenger* messenger = mivora_engine_messenger(theEngine);
        engine::MethodChannel channel("test/module", engine::Engine::current()->messenger());
        channel.setMethodCallHandler([](QString method, QVariant) -> QCoro::Task<engine::MethodResult> {
            co_return engine::MethodResult::success(method);
        });
        const auto call = engine::codec::encodeMethodCall({"ping", {}});

        HostReply reply;
        QVERIFY(mivora_messenger_send(messenger, "test/module", call.data(), call.size(), recordReply, &reply));
        QTRY_VERIFY(reply.called);
        QCOMPARE(reply.bytes, toByteArray(engine::codec::encodeSuccessEnvelope("ping")));

        HostReply unhandled;
        QVERIFY(mivora_messenger_send(messenger, "test/nobody", call.data(), call.size(), recordReply, &unhandled));
        QTRY_VERIFY(unhandled.called);
        QVERIFY(unhandled.bytes.isEmpty());
        channel.setMethodCallHandler({});
    }

    void callsTheNextFrameCallbackOnce()
    {
        QWidget* view = engine::Engine::current()->view();
        int frames = 0;
        // Hidden: nothing to draw, so it runs on the next loop pass.
        mivora_engine_set_next_frame_callback(theEngine, countFrame, &frames);
        QTRY_COMPARE(frames, 1);

        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTest::qWait(20);
        mivora_engine_set_next_frame_callback(theEngine, countFrame, &frames);
        QTest::qWait(20);
        QCOMPARE(frames, 1);  // shown and idle: waits for a frame
        mivora_engine_force_redraw(theEngine);
        QTRY_COMPARE(frames, 2);
        view->update();
        QTest::qWait(20);
        QCOMPARE(frames, 2);  // one-shot
        view->hide();
    }

    void answersNoTopLevelMessage()
    {
        intptr_t result = 7;
        QVERIFY(!mivora_engine_handle_top_level_message(theEngine, nullptr, 2, 0, 0, &result));
        QCOMPARE(result, intptr_t(7));
    }
};

int main(int, char**)
{
    const char* arguments[] = {"--flag"};
    const MivoraEngineProject project{sizeof(MivoraEngineProject), "data", arguments, 1};
    theEngine = mivora_engine_create(&project);
    if (!theEngine || mivora_engine_create(&project) || !mivora_engine_create_view(theEngine, 640, 480))
        return 2;
    const bool given = engine::Engine::current()->arguments() == QStringList{"--flag"}
                       && engine::Engine::current()->dataDir() == QCoreApplication::applicationDirPath() + "/data";
    TestEngineAbi test;
    const int failures = given ? QTest::qExec(&test) : 3;
    mivora_engine_destroy(theEngine);
    return failures;
}

#include "tst_engine_abi.moc"
