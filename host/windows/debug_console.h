#pragma once

namespace host {

// After attaching to the console the program was started from: points the standard streams
// that lead nowhere (the host's and, once loaded, the module's) at it. A program built for
// the window subsystem starts with such streams; redirected ones keep their target.
void UseAttachedConsole();

// Opens a console of the program's own and points the standard streams (the host's and,
// once loaded, the module's) at it. Without a console nothing changes.
void OpenDebugConsole();

}  // namespace host
