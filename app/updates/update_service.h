#pragma once

#include <QCoro/QCoroTask>

// Automatic update checks. They arm only when the host reports its update-signature key
// installed, so no update is ever installed unverified; the Linux host has no update
// framework, so nothing is armed there. State is process-wide; nothing fails outward and
// the reasons go to the debug output only.
namespace UpdateService {

inline constexpr auto channelName = "velqa.desktop/updates";

// Arms the updater (feed address, scheduled check, quit-for-update listener) once the host
// reports the key installed; until then each call asks the host again.
QCoro::Task<void> init();
// The shell's manual check: true when an interactive check was started; false when updates
// are not armed or the request failed.
QCoro::Task<bool> checkNow();
// The host said this system has no update framework at all (the Linux host): a manual
// check can never succeed here, whatever is tried later.
bool unavailableOnThisSystem();
// Whether the host's key status means the system has no update framework at all:
// "unavailable" from a host that cannot have one, where there is no key to miss and saying
// it is missing would only mislead. From a host that can (Windows) the same answer reports
// the framework's library missing, and the debug output names it like any other status.
bool _meansNoUpdater(const QString& status, bool hostCanUpdate);

}  // namespace UpdateService
