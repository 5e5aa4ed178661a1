#include "platform/updater/unavailable_updater.h"

namespace platform {

namespace {

[[noreturn]] void refuse()
{
    throw UpdaterError("no update framework is available on this platform");
}

}  // namespace

QCoro::Task<void> UnavailableUpdater::setFeedURL(QString)
{
    refuse();
    co_return;
}

QCoro::Task<void> UnavailableUpdater::setScheduledCheckInterval(int)
{
    refuse();
    co_return;
}

QCoro::Task<void> UnavailableUpdater::checkForUpdates(bool)
{
    refuse();
    co_return;
}

void UnavailableUpdater::addListener(UpdaterListener*)
{
    // Nothing ever reports here.
}

}  // namespace platform
