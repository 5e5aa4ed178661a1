#include "host/windows/win32_window.h"

#include "host/windows/system_calls.h"

namespace host {

namespace {

constexpr wchar_t WindowClassName[] = L"MIVORA_DESKTOP_WINDOW";
constexpr int iconResource = 101;
// Not declared by mingw's headers.
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;

bool windowClassRegistered = false;

// Lets the title bar and borders scale with the monitor's DPI on Windows 10 builds that
// need asking; the call does not exist before Windows 10.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableFunction = BOOL(WINAPI*)(HWND);
    if (auto enable = reinterpret_cast<EnableFunction>(GetProcAddress(user32, "EnableNonClientDpiScaling")))
        enable(window);
    FreeLibrary(user32);
}

}  // namespace

int Win32Window::liveWindowCount = 0;

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    --liveWindowCount;
    DestroyTopLevelWindow();
}

bool Win32Window::CreateTopLevelWindow(const wchar_t* title, POINT origin, SIZE size)
{
    DestroyTopLevelWindow();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!windowClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(iconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = WindowClassName;
        RegisterClassW(&windowClass);
        windowClassRegistered = true;
    }

    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const double scale = systemCalls().monitorDpi(monitor) / 96.0;
    auto scaled = [scale](LONG logical) { return static_cast<int>(logical * scale); };

    HWND window = CreateWindowExW(0, WindowClassName, title, WS_OVERLAPPEDWINDOW, scaled(origin.x), scaled(origin.y),
                                  scaled(size.cx), scaled(size.cy), nullptr, nullptr, instance, this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return AfterCreate();
}

void Win32Window::DestroyTopLevelWindow()
{
    BeforeDestroy();
    if (windowHandle) {
        DestroyWindow(windowHandle);
        windowHandle = nullptr;
    }
    if (liveWindowCount == 0) {
        UnregisterClassW(WindowClassName, GetModuleHandleW(nullptr));
        windowClassRegistered = false;
    }
}

RECT Win32Window::ClientRect() const
{
    RECT rect{};
    GetClientRect(windowHandle, &rect);
    return rect;
}

void Win32Window::AttachContentWindow(HWND child)
{
    contentWindow = child;
    SetParent(child, windowHandle);
    const RECT client = ClientRect();
    MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    SetFocus(child);
}

bool Win32Window::ShowTopLevelWindow()
{
    return ShowWindow(windowHandle, SW_SHOWNORMAL);
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 1;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0;
    systemCalls().dwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that the hooks and channel calls made from here on find no window.
        windowHandle = nullptr;
        DestroyTopLevelWindow();
        if (quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const RECT client = ClientRect();
        if (contentWindow)
            MoveWindow(contentWindow, client.left, client.top, client.right - client.left,
                       client.bottom - client.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (contentWindow)
            SetFocus(contentWindow);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* owner = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        enableNonClientDpiScaling(window);
        owner->windowHandle = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto* owner = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return owner->HandleWindowMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace host
