#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>

namespace platform {

// A request the update framework refused, or one made where there is no framework.
class UpdaterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One event of the update framework: "error", "checking-for-update", "update-available",
// "update-not-available", "update-downloaded" or "before-quit-for-update". `message` is set
// for "error" only.
struct UpdaterEvent {
    QString type;
    QString message;
};

class UpdaterListener {
public:
    virtual ~UpdaterListener() = default;
    virtual void onUpdaterEvent(const UpdaterEvent& event) = 0;
};

// The auto-update plug-in: an appcast feed, a scheduled check and a manual check. Each
// request completes once the framework accepted it and fails with UpdaterError otherwise.
class AutoUpdater {
public:
    virtual ~AutoUpdater() = default;

    virtual QCoro::Task<void> setFeedURL(QString url) = 0;
    virtual QCoro::Task<void> setScheduledCheckInterval(int seconds) = 0;
    // inBackground false: an interactive check that shows its own progress.
    virtual QCoro::Task<void> checkForUpdates(bool inBackground) = 0;
    // The listener is not owned and must live as long as the updater.
    virtual void addListener(UpdaterListener* listener) = 0;
};

// The updater of this platform, unless a test installed another.
AutoUpdater& autoUpdater();
// Installs an updater (not owned); nullptr goes back to the platform's own.
void setAutoUpdater(AutoUpdater* updater);

// Ends the process at once with `code`, running no clean-up of the application; the update
// framework's installer takes over from here.
void exitProcess(int code);
// Replaces what exitProcess does (tests); an empty function goes back to ending the process.
void setProcessExit(std::function<void(int code)> exit);

}  // namespace platform
