#pragma once

#include "platform/engine/codec/method_codec.h"
#include "host/linux/engine_api.h"

#include <array>
#include <optional>
#include <span>

namespace host {

inline constexpr char captureExclusionChannel[] = "velqa.desktop/capture_exclusion";
inline constexpr char overlayInputChannel[] = "velqa.desktop/overlay_input";
inline constexpr char updatesChannel[] = "velqa.desktop/updates";

// The answer to one call; nullopt answers "not implemented". The host never answers with
// an error.
using Answer = std::optional<engine::codec::Value>;
using AnswerFunction = Answer (*)(const engine::codec::MethodCall& call);

// Linux cannot keep a window out of screen captures.
Answer answerCaptureExclusion(const engine::codec::MethodCall& call);
// No overlay mode on Linux, so the module stays out of it; click-through and rectangles
// are accepted and have nothing to act on.
Answer answerOverlayInput(const engine::codec::MethodCall& call);
// There is no update framework on Linux, so updates are never armed.
Answer answerUpdates(const engine::codec::MethodCall& call);

// A whole call message in, the reply message out (empty = not implemented, also for a
// message that is not a method call).
engine::codec::Bytes replyTo(std::span<const std::uint8_t> message, AnswerFunction answer);

// The three host channels on the engine's messenger, open from construction until close().
class HostChannels {
public:
    HostChannels(const EngineApi& api, MivoraMessenger* messenger);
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
    std::array<Binding, 3> bindings;
    bool open = false;
};

}  // namespace host
