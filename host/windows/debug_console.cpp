#include "host/windows/debug_console.h"

#include "host/windows/engine_view_controller.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace host {

void OpenDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    resyncEngineOutputOnLoad();
}

}  // namespace host
