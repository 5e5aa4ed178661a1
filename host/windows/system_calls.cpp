#include "host/windows/system_calls.h"

#include <dwmapi.h>

namespace host {

namespace {

// Effective DPI of a monitor (Windows 8.1 and later); 96 where the query is missing.
UINT queryMonitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto getDpiForMonitor = [] {
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<GetDpiForMonitorFunction>(GetProcAddress(shcore, "GetDpiForMonitor"))
                      : nullptr;
    }();
    constexpr int effectiveDpi = 0;
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, effectiveDpi, &dpiX, &dpiY)))
        return dpiX;
    return 96;
}

// An already loaded WinSparkle is used as it is; otherwise it is loaded only from the
// executable's folder or the system folder, never from the working folder or PATH, where
// anyone could plant a library of that name.
HMODULE loadWinSparkle()
{
    if (HMODULE loaded = GetModuleHandleW(L"WinSparkle.dll"))
        return loaded;
    return LoadLibraryExW(L"WinSparkle.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

SystemCalls defaultSystemCalls()
{
    return {SetWindowDisplayAffinity, DwmSetWindowAttribute, queryMonitorDpi, loadWinSparkle};
}

SystemCalls& systemCalls()
{
    static SystemCalls calls = defaultSystemCalls();
    return calls;
}

}  // namespace host
