#include "host/windows/win32_window.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::test::ScopedSystemCalls;

UINT scriptedDpi = 96;
UINT scriptedMonitorDpi(HMONITOR)
{
    return scriptedDpi;
}

struct TitleBarCall {
    HWND window;
    DWORD attribute;
    BOOL value;
};
std::vector<TitleBarCall> titleBarCalls;
HRESULT WINAPI recordTitleBar(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    titleBarCalls.push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1});
    return S_OK;
}

constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The theme value for one test; the value the machine had is put back afterwards.
class ScopedAppsTheme {
public:
    explicit ScopedAppsTheme(std::optional<DWORD> value)
    {
        DWORD size = sizeof(DWORD);
        DWORD saved = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &saved,
                         &size)
            == ERROR_SUCCESS)
            previous = saved;
        set(value);
    }
    ~ScopedAppsTheme() { set(previous); }

    static void set(std::optional<DWORD> value)
    {
        if (value)
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    }

private:
    std::optional<DWORD> previous;
};

int countQuitMessages()
{
    int quits = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        quits += message.message == WM_QUIT;
    return quits;
}

struct Scaling {
    UINT dpi;
    RECT expected;  // left, top, right, bottom
};

class DpiScalingTest : public testing::TestWithParam<Scaling> {};

TEST_P(DpiScalingTest, ScalesOriginAndSizeByTheMonitorsDpi)
{
    ScopedSystemCalls calls;
    calls->monitorDpi = scriptedMonitorDpi;
    scriptedDpi = GetParam().dpi;

    host::Win32Window window;
    ASSERT_TRUE(window.CreateTopLevelWindow(L"scaled", {10, 10}, {1280, 720}));
    RECT bounds{};
    GetWindowRect(window.WindowHandle(), &bounds);
    const RECT& expected = GetParam().expected;
    EXPECT_EQ(bounds.left, expected.left);
    EXPECT_EQ(bounds.top, expected.top);
    EXPECT_EQ(bounds.right - bounds.left, expected.right - expected.left);
    EXPECT_EQ(bounds.bottom - bounds.top, expected.bottom - expected.top);
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
}

INSTANTIATE_TEST_SUITE_P(Monitors, DpiScalingTest,
                         testing::Values(Scaling{96, {10, 10, 1290, 730}}, Scaling{120, {12, 12, 1612, 912}},
                                         Scaling{144, {15, 15, 1935, 1095}}));

// One test for every theme case: the setting is shared by all test programs, which run in
// parallel.
TEST(Win32Window, TitleBarFollowsTheAppsTheme)
{
    ScopedSystemCalls calls;
    calls->dwmSetWindowAttribute = recordTitleBar;
    ScopedAppsTheme theme(std::nullopt);
    struct Case {
        std::optional<DWORD> appsUseLightTheme;
        std::optional<BOOL> dark;  // none: the title bar is left alone
    };
    for (const Case& themeCase : {Case{0, TRUE}, Case{1, FALSE}, Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(themeCase.appsUseLightTheme ? std::to_string(*themeCase.appsUseLightTheme) : "unset");
        ScopedAppsTheme::set(themeCase.appsUseLightTheme);
        titleBarCalls.clear();
        host::Win32Window window;
        ASSERT_TRUE(window.CreateTopLevelWindow(L"themed", {10, 10}, {300, 200}));
        if (!themeCase.dark) {
            EXPECT_TRUE(titleBarCalls.empty());
            continue;
        }
        ASSERT_EQ(titleBarCalls.size(), 1u);
        EXPECT_EQ(titleBarCalls[0].window, window.WindowHandle());
        EXPECT_EQ(titleBarCalls[0].attribute, 20u);
        EXPECT_EQ(titleBarCalls[0].value, *themeCase.dark);
    }

    // A theme change while the program runs reaches the title bar with the next colour change.
    ScopedAppsTheme::set(1);
    host::Win32Window window;
    ASSERT_TRUE(window.CreateTopLevelWindow(L"themed", {10, 10}, {300, 200}));
    titleBarCalls.clear();
    ScopedAppsTheme::set(0);
    SendMessageW(window.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(titleBarCalls.size(), 1u);
    EXPECT_EQ(titleBarCalls[0].value, TRUE);
}

TEST(Win32Window, ClosingPostsOneQuitMessageOnlyWhenAsked)
{
    countQuitMessages();
    for (bool quit : {true, false}) {
        host::Win32Window window;
        ASSERT_TRUE(window.CreateTopLevelWindow(L"closing", {10, 10}, {300, 200}));
        window.SetQuitWhenClosed(quit);
        HWND handle = window.WindowHandle();
        SendMessageW(handle, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(window.WindowHandle(), nullptr);
        EXPECT_EQ(countQuitMessages(), quit ? 1 : 0) << "quitWhenClosed " << quit;
    }
}

TEST(Win32Window, SecondCreationReplacesTheFirstWindow)
{
    host::Win32Window window;
    ASSERT_TRUE(window.CreateTopLevelWindow(L"first", {10, 10}, {300, 200}));
    HWND first = window.WindowHandle();
    ASSERT_TRUE(window.CreateTopLevelWindow(L"second", {10, 10}, {300, 200}));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(window.WindowHandle()));
}

TEST(Win32Window, ContentWindowFillsTheClientAreaAndTakesFocus)
{
    host::Win32Window window;
    ASSERT_TRUE(window.CreateTopLevelWindow(L"content", {10, 10}, {400, 300}));
    HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr);
    window.AttachContentWindow(content);
    EXPECT_EQ(GetParent(content), window.WindowHandle());

    auto fills = [&] {
        RECT client = window.ClientRect();
        RECT child{};
        GetWindowRect(content, &child);
        MapWindowPoints(nullptr, window.WindowHandle(), reinterpret_cast<POINT*>(&child), 2);
        return EqualRect(&client, &child);
    };
    EXPECT_TRUE(fills());
    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(fills());

    window.ShowTopLevelWindow();
    SetFocus(nullptr);
    SendMessageW(window.WindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), content);
}

}  // namespace
