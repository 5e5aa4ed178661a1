// The host's DPI reading on the system's own setting, with nothing scripted: the driver
// (real_dpi_test) sets LogPixels in a Wine prefix of its own, starts a fresh server on it and
// names the DPI it set in MIVORA_EXPECTED_DPI. The program carries the executable's own
// manifest, so it is as DPI-aware as mivora_desktop.exe is on Windows (Wine treats every
// program as per-monitor aware; the manifest's own text is checked with the resources).

#include "host/windows/system_calls.h"
#include "host/windows/win32_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

UINT expectedDpi()
{
    const char* value = std::getenv("MIVORA_EXPECTED_DPI");
    return value ? static_cast<UINT>(std::strtoul(value, nullptr, 10)) : 0;
}

class RealDpi : public testing::Test {
protected:
    void SetUp() override
    {
        dpi = expectedDpi();
        ASSERT_NE(dpi, 0u) << "run by real_dpi_test, which names the DPI it set";
    }
    UINT dpi = 0;
};

TEST_F(RealDpi, TheHostReadsTheSystemsSetting)
{
    HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    EXPECT_EQ(host::defaultSystemCalls().monitorDpi(primary), dpi);
}

TEST_F(RealDpi, TheWindowOpensScaledByTheSystemsSetting)
{
    host::Win32Window window;
    ASSERT_TRUE(window.CreateTopLevelWindow(L"scaled", {10, 10}, {1280, 720}));
    RECT bounds{};
    GetWindowRect(window.WindowHandle(), &bounds);
    EXPECT_EQ(bounds.left, static_cast<LONG>(10 * dpi / 96));
    EXPECT_EQ(bounds.top, static_cast<LONG>(10 * dpi / 96));
    EXPECT_EQ(bounds.right - bounds.left, static_cast<LONG>(1280 * dpi / 96));
    EXPECT_EQ(bounds.bottom - bounds.top, static_cast<LONG>(720 * dpi / 96));
}

}  // namespace
