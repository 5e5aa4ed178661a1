#pragma once

#include <windows.h>

namespace host {

// The program's top-level window: one window class for the process, a hidden window scaled
// to its monitor's DPI, a child content window that fills the client area, a title bar that
// follows the system's light or dark app theme, and the quit message when it goes away (when
// asked to). Derived windows plug in through the three hooks.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size are logical pixels. False when the window cannot be made or AfterCreate
    // refuses; in the latter case the hidden window stays until the object is destroyed.
    bool CreateTopLevelWindow(const wchar_t* title, POINT origin, SIZE size);
    void DestroyTopLevelWindow();

    RECT ClientRect() const;
    HWND WindowHandle() const { return windowHandle; }
    void AttachContentWindow(HWND child);
    void SetQuitWhenClosed(bool quit) { quitWhenClosed = quit; }
    // The window's previous visibility, as ShowWindow reports it.
    bool ShowTopLevelWindow();

    static void ApplyTitleBarTheme(HWND window);

protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool AfterCreate() { return true; }
    virtual void BeforeDestroy() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static int liveWindowCount;

    bool quitWhenClosed = false;
    HWND windowHandle = nullptr;
    HWND contentWindow = nullptr;
};

}  // namespace host
