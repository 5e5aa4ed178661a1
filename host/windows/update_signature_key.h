#pragma once

#include <windows.h>

#include <string>

namespace host {

// Hands the update-signature key, the "DSAPEM" resource "DSAPUB" of `keyHolder` (the
// executable unless a test names another module), to WinSparkle, which then verifies update
// packages with it. The answer is the status the updates channel reports: "installed",
// "rejected", "missingKey" or "unavailable".
std::string InstallUpdateSignatureKey(HMODULE keyHolder = GetModuleHandleW(nullptr));

}  // namespace host
