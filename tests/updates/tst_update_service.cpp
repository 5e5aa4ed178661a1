#include "app/updates/update_service.h"
#include "host/linux/host_channels.h"
#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/engine.h"
#include "platform/system/settings.h"
#include "platform/updater/auto_updater.h"
#include "tests/cloud/identity/await_task.h"

#include <QtTest>

using namespace engine;

namespace {

QByteArray toByteArray(const codec::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

QByteArray success(const codec::Value& value)
{
    return toByteArray(codec::encodeSuccessEnvelope(value));
}

// The host end of the updates channel: the Linux runner's own answer unless a reply is
// scripted. Replies come on a later pass of the event loop, as a real host's do.
class FakeHost : public BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, ReplyCallback reply) override
    {
        if (channel == QLatin1String(host::updatesChannel))
            ++statusQueries;
        const QByteArray answer =
            scripted ? *scripted : toByteArray(host::replyTo(bytesOf(message), host::answerUpdates));
        QTimer::singleShot(0, [reply, answer] { reply(answer); });
    }
    void setMessageHandler(const QString&, MessageHandler) override {}

    std::optional<QByteArray> scripted;
    int statusQueries = 0;
};

// An update framework that records what it was asked and fails where told to.
class FakeUpdater : public platform::AutoUpdater {
public:
    QCoro::Task<void> setFeedURL(QString url) override
    {
        if (refuseFeed)
            throw platform::UpdaterError("feed refused");
        feedUrl = url;
        co_return;
    }
    QCoro::Task<void> setScheduledCheckInterval(int seconds) override
    {
        interval = seconds;
        co_return;
    }
    QCoro::Task<void> checkForUpdates(bool inBackground) override
    {
        if (refuseCheck)
            throw platform::UpdaterError("check refused");
        checks.append(inBackground);
        co_return;
    }
    void addListener(platform::UpdaterListener* listener) override { listeners.append(listener); }

    void emitEvent(const QString& type)
    {
        for (platform::UpdaterListener* listener : std::as_const(listeners))
            listener->onUpdaterEvent({type, {}});
    }
    bool untouched() const { return feedUrl.isNull() && !interval && checks.isEmpty() && listeners.isEmpty(); }

    bool refuseFeed = false;
    bool refuseCheck = false;
    QString feedUrl;
    std::optional<int> interval;
    QList<bool> checks;
    QList<platform::UpdaterListener*> listeners;
};

const QString feed = QStringLiteral("https://files.example/releases%2Fwindows%2Fappcast.xml?alt=media");

}  // namespace

// The service's state is process-wide and, once armed, stays armed: the slots run in order,
// every unarmed case first.
class TestUpdateService : public QObject {
    Q_OBJECT

    FakeHost messenger;
    FakeUpdater updater;
    std::unique_ptr<Engine> engine;
    QList<int> exitCodes;

private slots:
    void initTestCase()
    {
        platform::Settings::instance().set(QStringLiteral("updateFeedUrl"), feed);
        platform::setAutoUpdater(&updater);
        platform::setProcessExit([this](int code) { exitCodes.append(code); });
        engine = std::make_unique<Engine>(QString(), QStringList(), nullptr, messenger);
    }
    void cleanupTestCase()
    {
        engine.reset();
        platform::setAutoUpdater(nullptr);
        platform::setProcessExit({});
    }

    void hostWithoutInstalledKeyLeavesUpdatesOff_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("reply");
        QTest::addColumn<QString>("debugLine");  // empty: nothing is printed
        QTest::addColumn<bool>("noUpdater");
        const QString notInstalled = QStringLiteral("^UpdateService: WinSparkle signature key not installed \\(%1\\) "
                                                    "— auto-update disabled rather than left unverified\\.$");
        const QString unavailable = QStringLiteral("^UpdateService: signatureKeyStatus unavailable: .+");
        // The Linux host has no update framework: there is no key to report missing.
        QTest::newRow("Linux host") << std::optional<QByteArray>() << QString() << true;
        QTest::newRow("missingKey") << std::optional(success("missingKey")) << notInstalled.arg("missingKey") << false;
        QTest::newRow("rejected") << std::optional(success("rejected")) << notInstalled.arg("rejected") << false;
        QTest::newRow("error answer") << std::optional(toByteArray(codec::encodeErrorEnvelope("denied", "No.")))
                                      << unavailable << false;
        QTest::newRow("not implemented") << std::optional(QByteArray()) << unavailable << false;
        QTest::newRow("not text") << std::optional(success(true)) << unavailable << false;
    }
    void hostWithoutInstalledKeyLeavesUpdatesOff()
    {
        QFETCH(std::optional<QByteArray>, reply);
        QFETCH(QString, debugLine);
        QFETCH(bool, noUpdater);
        messenger.scripted = reply;
        const int queriesBefore = messenger.statusQueries;

        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { printed.append(message); });
        awaitTask(UpdateService::init());
        // Each manual check asks the host again, and answers false.
        const bool checked = awaitTask(UpdateService::checkNow());
        qInstallMessageHandler(previous);

        QCOMPARE(checked, false);
        QCOMPARE(UpdateService::unavailableOnThisSystem(), noUpdater);
        QCOMPARE(printed.size(), debugLine.isEmpty() ? 0 : 2);
        for (const QString& line : std::as_const(printed))
            QVERIFY2(QRegularExpression(debugLine).match(line).hasMatch(), qPrintable(line));
        QCOMPARE(messenger.statusQueries, queriesBefore + 2);
        QVERIFY(updater.untouched());
    }

    // "unavailable" means no framework only from a host that cannot have one; on Windows it
    // reports the framework's library missing, which the debug output must name.
    void unavailableMeansNoUpdaterOnlyWhereNoneCanBe_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hostCanUpdate");
        QTest::addColumn<bool>("noUpdater");
        QTest::newRow("Linux, unavailable") << "unavailable" << false << true;
        QTest::newRow("Windows, library missing") << "unavailable" << true << false;
        QTest::newRow("Linux, missingKey") << "missingKey" << false << false;
        QTest::newRow("Windows, rejected") << "rejected" << true << false;
    }
    void unavailableMeansNoUpdaterOnlyWhereNoneCanBe()
    {
        QFETCH(QString, status);
        QFETCH(bool, hostCanUpdate);
        QFETCH(bool, noUpdater);
        QCOMPARE(UpdateService::_meansNoUpdater(status, hostCanUpdate), noUpdater);
    }

    void withoutEngineTheChannelIsUnavailable()
    {
        engine.reset();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^UpdateService: signatureKeyStatus unavailable: No "
                                                            "implementation found for method signatureKeyStatus"));
        QCOMPARE(awaitTask(UpdateService::checkNow()), false);
        engine = std::make_unique<Engine>(QString(), QStringList(), nullptr, messenger);
    }

    void refusedFeedLeavesUpdatesOff()
    {
        messenger.scripted = success("installed");
        updater.refuseFeed = true;
        QTest::ignoreMessage(QtDebugMsg, "UpdateService.init failed: feed refused");
        QTest::ignoreMessage(QtDebugMsg, "UpdateService.init failed: feed refused");
        // Two at once, as start-up's and the shell's may run: each asks the host itself.
        const int queriesBefore = messenger.statusQueries;
        QCoro::Task<void> startUp = UpdateService::init();
        QCOMPARE(awaitTask(UpdateService::checkNow()), false);
        awaitTask(std::move(startUp));
        QCOMPARE(messenger.statusQueries, queriesBefore + 2);
        QCOMPARE(updater.listeners.size(), 1);
        QVERIFY(updater.checks.isEmpty());
        updater.refuseFeed = false;
    }

    void installedKeyArmsOnce()
    {
        awaitTask(UpdateService::init());
        QCOMPARE(updater.feedUrl, feed);
        QCOMPARE(updater.interval, std::optional(21600));
        QCOMPARE(updater.listeners.size(), 1);

        const int queriesBefore = messenger.statusQueries;
        messenger.scripted = success("missingKey");  // armed for the process: not asked again
        QCOMPARE(awaitTask(UpdateService::checkNow()), true);
        QCOMPARE(awaitTask(UpdateService::checkNow()), true);
        QCOMPARE(messenger.statusQueries, queriesBefore);
        QCOMPARE(updater.checks, (QList<bool>{false, false}));
        QCOMPARE(updater.listeners.size(), 1);
    }

    void refusedCheckAnswersFalse()
    {
        updater.refuseCheck = true;
        QTest::ignoreMessage(QtDebugMsg, "UpdateService.checkNow failed: check refused");
        QCOMPARE(awaitTask(UpdateService::checkNow()), false);
        updater.refuseCheck = false;
    }

    void quitsOnlyBeforeTheInstallerRuns()
    {
        for (const char* type : {"error", "checking-for-update", "update-available", "update-not-available",
                                 "update-downloaded"})
            updater.emitEvent(QString::fromLatin1(type));
        QVERIFY(exitCodes.isEmpty());
        updater.emitEvent(QStringLiteral("before-quit-for-update"));
        QCOMPARE(exitCodes, QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
