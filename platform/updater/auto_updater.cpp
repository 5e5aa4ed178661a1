#include "platform/updater/auto_updater.h"

#include "platform/updater/unavailable_updater.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

AutoUpdater* installedUpdater = nullptr;

std::function<void(int)>& processExitOverride()
{
    static std::function<void(int)> exit;
    return exit;
}

}  // namespace

AutoUpdater& autoUpdater()
{
    if (installedUpdater)
        return *installedUpdater;
    // Only Linux hosts run this module today; a Windows build would return its framework's
    // adapter here.
    static UnavailableUpdater platformUpdater;
    return platformUpdater;
}

void setAutoUpdater(AutoUpdater* updater)
{
    installedUpdater = updater;
}

void exitProcess(int code)
{
    if (const std::function<void(int)>& exit = processExitOverride()) {
        exit(code);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

void setProcessExit(std::function<void(int code)> exit)
{
    processExitOverride() = std::move(exit);
}

}  // namespace platform
