#pragma once

#include <windows.h>

namespace host {

// The system calls whose effect Wine does not show (display affinity, the title bar's
// colour, per-monitor DPI) and the update framework's loader. The host reaches them only
// through this table so that tests can script their answers; the program keeps the defaults.
struct SystemCalls {
    BOOL(WINAPI* setWindowDisplayAffinity)(HWND window, DWORD affinity);
    HRESULT(WINAPI* dwmSetWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
    UINT (*monitorDpi)(HMONITOR monitor);
    // The update framework's library, or none; never unloaded.
    HMODULE (*loadUpdateFramework)();
};

SystemCalls& systemCalls();
// The table as the program starts with it.
SystemCalls defaultSystemCalls();

}  // namespace host
