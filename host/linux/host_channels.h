#pragma once

#include "platform/engine/codec/method_codec.h"
#include "host/linux/engine_api.h"
#include "host/linux/x11_overlay.h"

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace host {

inline constexpr char captureExclusionChannel[] = "velqa.desktop/capture_exclusion";
inline constexpr char overlayInputChannel[] = "velqa.desktop/overlay_input";
inline constexpr char updatesChannel[] = "velqa.desktop/updates";

// The answer to one call; nullopt answers "not implemented". The host never answers with
// an error.
using Answer = std::optional<engine::codec::Value>;
using AnswerFunction = std::function<Answer(const engine::codec::MethodCall& call)>;

// Linux cannot keep a window out of screen captures.
Answer answerCaptureExclusion(const engine::codec::MethodCall& call);
// Without a compositing manager there is no overlay mode, so the module stays out of it;
// click-through and rectangles are accepted and have nothing to act on.
Answer answerOverlayInput(const engine::codec::MethodCall& call);
// Overlay mode for real where the X11 session has a compositing manager.
Answer answerX11OverlayInput(const engine::codec::MethodCall& call, X11Overlay& overlay);
// There is no update framework on Linux, so updates are never armed.
Answer answerUpdates(const engine::codec::MethodCall& call);

// A whole call message in, the reply message out (empty = not implemented, also for a
// message that is not a method call).
engine::codec::Bytes replyTo(std::span<const std::uint8_t> message, const AnswerFunction& answer);

// The three host channels on the engine's messenger, open from construction until close().
class HostChannels {
public:
    // `engine` gives the view's window to overlay mode; without it there is no overlay mode.
    HostChannels(const EngineApi& api, MivoraMessenger* messenger, MivoraEngine* engine = nullptr);
    ~HostChannels();
    HostChannels(const HostChannels&) = delete;
    HostChannels& operator=(const HostChannels&) = delete;

    void close();

private:
    struct Binding {
        const char* channel;
        AnswerFunction answer;
        HostChannels* owner;
    };

    static void onMessage(const std::uint8_t* message, std::size_t size, MivoraReplyHandle* reply, void* userData);

    const EngineApi& api;
    MivoraMessenger* messenger;
    std::unique_ptr<X11Overlay> overlay;
    std::array<Binding, 3> bindings;
    bool open = false;
};

}  // namespace host
