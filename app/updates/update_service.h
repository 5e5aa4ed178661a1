#pragma once

#include <QCoro/QCoroTask>

// Automatic update checks. They arm only when the host reports its update-signature
// key installed; the Linux host has no update framework, so nothing is armed here.
namespace UpdateService {
QCoro::Task<void> init();
}
