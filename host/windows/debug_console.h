#pragma once

namespace host {

// Opens a console of the program's own and points the standard streams (the host's and,
// once loaded, the module's) at it. Without a console nothing changes.
void OpenDebugConsole();

}  // namespace host
