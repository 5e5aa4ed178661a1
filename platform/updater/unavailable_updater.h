#pragma once

#include "platform/updater/auto_updater.h"

namespace platform {

// Where no update framework exists (Linux): every request fails and no event ever comes,
// so updates are never armed.
class UnavailableUpdater : public AutoUpdater {
public:
    QCoro::Task<void> setFeedURL(QString url) override;
    QCoro::Task<void> setScheduledCheckInterval(int seconds) override;
    QCoro::Task<void> checkForUpdates(bool inBackground) override;
    void addListener(UpdaterListener* listener) override;
};

}  // namespace platform
