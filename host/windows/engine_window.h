#pragma once

#include "host/windows/engine_view_controller.h"
#include "host/windows/method_channel.h"
#include "host/windows/win32_window.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

// The program's main window: starts the engine on the application module with a view of the
// client size, registers the native plug-ins, makes the view its content, opens the host's
// channels and shows itself once the engine has drawn its first frame. In overlay mode it is
// a topmost, layered window whose click-through follows the cursor.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

    // The channel contract: what each call does and answers.
    Answer HandleCaptureExclusionCall(const engine::codec::MethodCall& call);
    Answer HandleOverlayInputCall(const engine::codec::MethodCall& call);
    Answer HandleUpdatesCall(const engine::codec::MethodCall& call);

    // "applied", "bestEffort", "unsupported" or "failed".
    std::string ApplyCaptureExclusion(bool excluded);
    // True when overlay mode is now as asked.
    bool SetOverlayMode(bool enabled);
    // Lets mouse input through while click-through is on and the cursor is outside every
    // interactive rectangle.
    void RefreshClickThrough();

    const EngineViewController* ViewController() const { return viewController.get(); }
    const std::vector<RECT>& InteractiveRects() const { return interactiveRects; }

protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    static constexpr UINT_PTR overlayTimerId = 1;

    void RegisterPlugins();
    std::unique_ptr<MethodChannel> OpenChannel(const char* name,
                                               Answer (EngineWindow::*handler)(const engine::codec::MethodCall&));

    bool overlayActive = false;
    bool clickThrough = false;
    std::vector<RECT> interactiveRects;
    UINT_PTR overlayTimer = 0;
    LONG_PTR savedExStyle = 0;
    LONG_PTR savedStyle = 0;
    EngineProject project;
    std::unique_ptr<EngineViewController> viewController;
    std::unique_ptr<MethodChannel> captureExclusionChannel;
    std::unique_ptr<MethodChannel> overlayInputChannel;
    std::unique_ptr<MethodChannel> updatesChannel;
    std::string updateKeyStatus = "unavailable";
};

}  // namespace host
