// The host's native method channels: capture exclusion, overlay input and updates.

#include "host/windows/channel_arguments.h"
#include "host/windows/engine_window.h"
#include "host/windows/system_calls.h"

namespace host {

using engine::codec::MethodCall;
using engine::codec::Value;

// A missing or non-bool "excluded" reads as false and so lifts the exclusion. An unknown method
// returns nullopt, which the channel answers as not implemented.
Answer EngineWindow::HandleCaptureExclusionCall(const MethodCall& call)
{
    if (call.method == "setExcluded")
        return Value(ApplyCaptureExclusion(ReadBoolArgument(call, "excluded")));
    return std::nullopt;
}

Answer EngineWindow::HandleOverlayInputCall(const MethodCall& call)
{
    if (call.method == "setOverlayWindow")
        return Value(SetOverlayMode(ReadBoolArgument(call, "enabled")));
    if (call.method == "setClickThrough") {
        clickThrough = ReadBoolArgument(call, "enabled");
        // Applies the new flag at once instead of waiting for the next timer tick.
        RefreshClickThrough();
        return Value(true);
    }
    if (call.method == "setInteractiveRects") {
        // Replaces the whole list. An unreadable argument empties it, and with click-through on
        // the entire window then lets clicks pass.
        interactiveRects = ReadInteractiveRects(call.arguments);
        RefreshClickThrough();
        return Value(true);
    }
    return std::nullopt;
}

Answer EngineWindow::HandleUpdatesCall(const MethodCall& call)
{
    // The status was stored in AfterCreate before this channel opened, so the answer needs no new
    // installation attempt.
    if (call.method == "signatureKeyStatus")
        return Value(updateKeyStatus);
    return std::nullopt;
}

std::string EngineWindow::ApplyCaptureExclusion(bool excluded)
{
    HWND window = WindowHandle();
    if (!window)
        return "failed";
    const SystemCalls& calls = systemCalls();
    if (calls.setWindowDisplayAffinity(window, excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE))
        return "applied";
    // Saved now because the second attempt below overwrites the thread's last error, and the final
    // answer depends on why the first one failed.
    const DWORD error = GetLastError();
    if (!excluded)
        return "failed";
    // Before Windows 10 2004 a window can only be shown black in captures.
    if (calls.setWindowDisplayAffinity(window, WDA_MONITOR))
        return "bestEffort";
    return error == ERROR_INVALID_PARAMETER ? "unsupported" : "failed";
}

bool EngineWindow::SetOverlayMode(bool enabled)
{
    HWND window = WindowHandle();
    if (!window)
        return false;
    if (enabled) {
        // Entering twice must not save the styles again, or the overlay's own styles would replace
        // the ones to restore on leaving.
        if (overlayActive)
            return true;
        savedExStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
        savedStyle = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle | WS_EX_NOACTIVATE | WS_EX_LAYERED);
        // A layered window is not shown until its attributes are set; alpha 255 keeps it fully
        // opaque. On failure only the extended style has changed, so undoing that is enough.
        if (!SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA)) {
            SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle);
            return false;
        }
        // Caption and sizing border go and the window becomes a popup. Windows caches frame data,
        // so the new style takes effect only with SWP_FRAMECHANGED in the next call.
        SetWindowLongPtrW(window, GWL_STYLE, (savedStyle & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        overlayActive = true;
        // While the window is transparent to the mouse it gets no mouse messages, so the cursor is
        // polled: every 30 ms or so WM_TIMER leads to RefreshClickThrough.
        if (!overlayTimer)
            overlayTimer = SetTimer(window, overlayTimerId, 30, nullptr);
        // Excluded until the module un-excludes it to have the drawing captured.
        ApplyCaptureExclusion(true);
        return true;
    }
    if (!overlayActive)
        return true;
    if (overlayTimer) {
        KillTimer(window, overlayTimerId);
        overlayTimer = 0;
    }
    // Clearing the state makes the next overlay session start without the old rectangles or
    // click-through.
    overlayActive = false;
    clickThrough = false;
    interactiveRects.clear();
    // Writing back the saved value also removes a transparent bit that RefreshClickThrough added
    // since.
    SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle);
    SetWindowLongPtrW(window, GWL_STYLE, savedStyle);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    return true;
}

void EngineWindow::RefreshClickThrough()
{
    HWND window = WindowHandle();
    if (!window)
        return;
    // Click-through is the starting point, and one rectangle under the cursor cancels it. With an
    // empty list, or if the cursor position cannot be read, clicks pass through everywhere.
    bool transparent = clickThrough;
    POINT cursor{};
    if (clickThrough && !interactiveRects.empty() && GetCursorPos(&cursor)) {
        for (const RECT& rect : interactiveRects) {
            // The right and bottom edges do not count: a rectangle from 10 to 16 contains 15 but
            // not 16. One with a negative width contains no point.
            if (PtInRect(&rect, cursor)) {
                transparent = false;
                break;
            }
        }
    }
    // Starts from the style as it is now and changes a single bit, so other extended styles
    // survive. Unchanged values are not written, as this runs on every tick.
    const LONG_PTR current = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR wanted = transparent ? (current | WS_EX_TRANSPARENT) : (current & ~LONG_PTR(WS_EX_TRANSPARENT));
    if (wanted != current)
        SetWindowLongPtrW(window, GWL_EXSTYLE, wanted);
}

}  // namespace host
