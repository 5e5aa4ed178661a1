#include "app/updates/update_service.h"

#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"
#include "platform/system/settings.h"
#include "platform/updater/auto_updater.h"

#include <QDebug>
#include <exception>
#include <memory>

namespace UpdateService {

namespace {

// Reacts only to the framework's last word before its installer runs: the process ends at
// once so the installer can replace the program's files.
class QuitForUpdate : public platform::UpdaterListener {
public:
    void onUpdaterEvent(const platform::UpdaterEvent& event) override
    {
        if (event.type == QLatin1StringView("before-quit-for-update"))
            platform::exitProcess(0);
    }
};

bool initialised = false;
bool noUpdaterOnThisSystem = false;
// Only the Windows host carries the update framework.
#if defined(Q_OS_WIN)
constexpr bool hostCanHaveUpdater = true;
#else
constexpr bool hostCanHaveUpdater = false;
#endif
std::unique_ptr<QuitForUpdate> quitListener;

class ChannelFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// The host's answer as text; a missing handler, an error answer or a value that is not
// text is a failed call.
QCoro::Task<QString> signatureKeyStatus()
{
    const QString method = QStringLiteral("signatureKeyStatus");
    const QString channel = QString::fromLatin1(channelName);
    engine::Engine* host = engine::Engine::current();
    if (!host)
        throw ChannelFailure(QStringLiteral("No implementation found for method %1 on channel %2")
                                 .arg(method, channel)
                                 .toStdString());
    const engine::MethodChannel updates(channel, host->messenger());
    const engine::MethodResult answer = co_await updates.invokeMethod(method);
    if (answer.isNotImplemented())
        throw ChannelFailure(QStringLiteral("No implementation found for method %1 on channel %2")
                                 .arg(method, channel)
                                 .toStdString());
    if (answer.isError())
        throw ChannelFailure(
            QStringLiteral("error %1: %2").arg(answer.errorCode(), answer.errorMessage()).toStdString());
    if (answer.value().typeId() != QMetaType::QString)
        throw ChannelFailure("the answer is not text");
    co_return answer.value().toString();
}

QCoro::Task<bool> _windowsSignatureKeyInstalled()
{
    noUpdaterOnThisSystem = false;
    QString status;
    try {
        status = co_await signatureKeyStatus();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("UpdateService: signatureKeyStatus unavailable: ")
                                  + failureText(std::current_exception());
        co_return false;
    }
    if (status == QLatin1StringView("installed"))
        co_return true;
    noUpdaterOnThisSystem = _meansNoUpdater(status, hostCanHaveUpdater);
    if (noUpdaterOnThisSystem)
        co_return false;
    qDebug().noquote() << QStringLiteral("UpdateService: WinSparkle signature key not installed (") + status
                              + QStringLiteral(") — auto-update disabled rather than left unverified.");
    co_return false;
}

void _installQuitForUpdateListener()
{
    if (quitListener)
        return;
    quitListener = std::make_unique<QuitForUpdate>();
    platform::autoUpdater().addListener(quitListener.get());
}

QCoro::Task<void> arm()
{
    const bool keyInstalled = co_await _windowsSignatureKeyInstalled();
    if (!keyInstalled)
        co_return;
    _installQuitForUpdateListener();
    const QString feedUrl = platform::Settings::instance().string(QStringLiteral("updateFeedUrl"));
    co_await platform::autoUpdater().setFeedURL(feedUrl);
    const int interval = platform::Settings::instance().integer(QStringLiteral("updateCheckIntervalSeconds"));
    co_await platform::autoUpdater().setScheduledCheckInterval(interval);
    initialised = true;
}

}  // namespace

bool unavailableOnThisSystem() { return noUpdaterOnThisSystem; }

bool _meansNoUpdater(const QString& status, bool hostCanUpdate)
{
    return !hostCanUpdate && status == QLatin1StringView("unavailable");
}

QCoro::Task<void> init()
{
    if (initialised)
        co_return;
    try {
        co_await arm();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("UpdateService.init failed: ") + failureText(std::current_exception());
    }
}

QCoro::Task<bool> checkNow()
{
    try {
        co_await init();
        if (!initialised)
            co_return false;
        co_await platform::autoUpdater().checkForUpdates(false);
        co_return true;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("UpdateService.checkNow failed: ")
                                  + failureText(std::current_exception());
        co_return false;
    }
}

}  // namespace UpdateService
