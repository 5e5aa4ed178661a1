/*
 * Builds the window's content once the native window exists and takes it down before that window
 * goes. The controller comes first, then the plug-ins, the view and the channels. The channels
 * keep a reference to the controller's function table, so teardown must drop them before the
 * controller. Window messages are offered to the engine first, then handled here, then passed to
 * the base class.
 */
#include "host/windows/engine_window.h"

#include "host/windows/update_signature_key.h"

namespace host {

namespace {

// The native plug-ins, in the order they register: all of them before the module can reach
// the host's own channels.
constexpr const char* pluginNames[] = {
    "auto_update",    "cloud_firestore", "network_connectivity", "firebase_auth", "firebase_core", "cloud_storage",
    "webrtc_media",   "livekit_room",    "screen_geometry",      "url_launcher",  "window_manager",
};

}  // namespace

EngineWindow::EngineWindow(EngineProject project) : project(std::move(project)) {}

// After BeforeDestroy has run, these pointers are already null and the resets do nothing.
// Otherwise the order matters, since a channel's destructor calls through the controller's table.
EngineWindow::~EngineWindow()
{
    updatesChannel.reset();
    overlayInputChannel.reset();
    captureExclusionChannel.reset();
    viewController.reset();
}

bool EngineWindow::AfterCreate()
{
    if (!Win32Window::AfterCreate())
        return false;

    const RECT client = ClientRect();
    // Releases any earlier engine first; the assignment alone would build the new one while the
    // old one still lives.
    viewController.reset();
    viewController = std::make_unique<EngineViewController>(project, client.right - client.left,
                                                            client.bottom - client.top);
    // An engine without a view is of no use here, so the reset destroys it and creation fails.
    if (!viewController->engine() || !viewController->view()) {
        viewController.reset();
        return false;
    }

    RegisterPlugins();
    AttachContentWindow(viewController->view());

    captureExclusionChannel = OpenChannel("velqa.desktop/capture_exclusion", &EngineWindow::HandleCaptureExclusionCall);
    overlayInputChannel = OpenChannel("velqa.desktop/overlay_input", &EngineWindow::HandleOverlayInputCall);
    // After the plug-ins, so that a WinSparkle the auto-update plug-in loaded is the one found.
    updateKeyStatus = InstallUpdateSignatureKey();
    updatesChannel = OpenChannel("velqa.desktop/updates", &EngineWindow::HandleUpdatesCall);

    const EngineFunctions& api = viewController->functions();
    // The callback takes a plain function pointer, so the window travels as an untyped pointer and
    // must still exist when the frame arrives.
    api.setNextFrameCallback(
        viewController->engine(), [](void* window) { static_cast<EngineWindow*>(window)->ShowTopLevelWindow(); },
        this);
    // Asked for after the callback is set, so the frame it causes is one the callback can report.
    api.forceRedraw(viewController->engine());
    return true;
}

void EngineWindow::RegisterPlugins()
{
    const EngineFunctions& api = viewController->functions();
    for (const char* name : pluginNames)
        api.pluginRegistrar(viewController->engine(), name);
}

std::unique_ptr<MethodChannel> EngineWindow::OpenChannel(const char* name,
                                                         Answer (EngineWindow::*handler)(const engine::codec::MethodCall&))
{
    const EngineFunctions& api = viewController->functions();
    auto channel = std::make_unique<MethodChannel>(api, api.messenger(viewController->engine()), name);
    // The lambda keeps a raw pointer to this window, which is why teardown removes the handlers
    // while the window is still alive.
    channel->SetMethodCallHandler([this, handler](const engine::codec::MethodCall& call) { return (this->*handler)(call); });
    return channel;
}

LRESULT EngineWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // There is no controller during early creation or once teardown has begun; messages then skip
    // the engine. A nonzero return means the engine has dealt with the message and its result is
    // final.
    if (viewController) {
        intptr_t result = 0;
        if (viewController->functions().handleTopLevelMessage(viewController->engine(), window, message, wParam,
                                                              lParam, &result))
            return result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        // The message still goes on to the base class after the fonts are reloaded.
        if (viewController)
            viewController->functions().reloadSystemFonts(viewController->engine());
        break;
    case WM_TIMER:
        if (wParam == overlayTimerId) {
            RefreshClickThrough();
            return 0;
        }
        break;
    }
    return Win32Window::HandleWindowMessage(window, message, wParam, lParam);
}

void EngineWindow::BeforeDestroy()
{
    if (overlayTimer) {
        if (HWND window = WindowHandle())
            KillTimer(window, overlayTimerId);
        overlayTimer = 0;
    }
    // Goes in reverse order of opening. Clearing the handler first means the channel's destructor
    // finds none and does not unregister a second time.
    for (auto* channel : {&updatesChannel, &overlayInputChannel, &captureExclusionChannel}) {
        if (*channel) {
            (*channel)->SetMethodCallHandler(nullptr);
            channel->reset();
        }
    }
    if (viewController) {
        // Moving the pointer out empties the member before the engine is destroyed, so messages
        // that destruction sends to this window no longer reach the engine through
        // HandleWindowMessage.
        auto controller = std::move(viewController);
        controller.reset();
    }
}

}  // namespace host
