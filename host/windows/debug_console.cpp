#include "host/windows/debug_console.h"

#include "host/windows/engine_view_controller.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <io.h>
#include <iostream>
#include <utility>

namespace host {

namespace {

// A stream of a program built for the window subsystem has no handle unless the one who
// started it redirected it (to a file or a pipe, which must stay where it points).
bool leadsNowhere(FILE* stream)
{
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return true;
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle == -1 || handle == -2;
}

void pointAtConsole(FILE* stream, int descriptor)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

void finishRebinding()
{
    std::ios::sync_with_stdio(true);
    resyncEngineOutputOnLoad();
}

}  // namespace

void UseAttachedConsole()
{
    bool rebound = false;
    for (auto [stream, descriptor] : {std::pair{stdout, 1}, std::pair{stderr, 2}}) {
        if (leadsNowhere(stream)) {
            pointAtConsole(stream, descriptor);
            rebound = true;
        }
    }
    if (rebound)
        finishRebinding();
}

void OpenDebugConsole()
{
    if (!AllocConsole())
        return;
    pointAtConsole(stdout, 1);
    pointAtConsole(stderr, 2);
    finishRebinding();
}

}  // namespace host
