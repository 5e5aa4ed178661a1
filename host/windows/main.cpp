// The Windows program: prepares the process (console, COM), opens the engine window on the
// application module in data\ beside the executable and runs the message loop until the
// window is closed.

#include "host/windows/command_line.h"
#include "host/windows/debug_console.h"
#include "host/windows/engine_window.h"

#include <windows.h>

#include <objbase.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        host::UseAttachedConsole();
    else if (IsDebuggerPresent())
        host::OpenDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    host::EngineWindow window(host::applicationProject(host::CommandLineArguments()));
    if (!window.CreateTopLevelWindow(L"mivora_desktop", {10, 10}, {1280, 720}))
        return 1;
    window.SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return 0;
}
