#include "host/linux/host_channels.h"

namespace host {

using engine::codec::MethodCall;

Answer answerCaptureExclusion(const MethodCall& call)
{
    if (call.method == "setExcluded")
        return engine::codec::Value("unsupported");
    return std::nullopt;
}

Answer answerOverlayInput(const MethodCall& call)
{
    if (call.method == "setOverlayWindow")
        return engine::codec::Value(false);
    if (call.method == "setClickThrough" || call.method == "setInteractiveRects")
        return engine::codec::Value(true);
    return std::nullopt;
}

Answer answerX11OverlayInput(const MethodCall& call, X11Overlay& overlay)
{
    const auto flag = [&call](const char* key) {
        const engine::codec::Value* value = call.arguments.find(key);
        const bool* on = value ? value->get<bool>() : nullptr;
        return on && *on;
    };
    if (call.method == "setOverlayWindow")
        return engine::codec::Value(overlay.setOverlayMode(flag("enabled")));
    if (call.method == "setClickThrough") {
        overlay.setClickThrough(flag("enabled"));
        return engine::codec::Value(true);
    }
    if (call.method == "setInteractiveRects") {
        overlay.setInteractiveRects(readInteractiveRects(call.arguments));
        return engine::codec::Value(true);
    }
    return std::nullopt;
}

Answer answerUpdates(const MethodCall& call)
{
    if (call.method == "signatureKeyStatus")
        return engine::codec::Value("unavailable");
    return std::nullopt;
}

engine::codec::Bytes replyTo(std::span<const std::uint8_t> message, const AnswerFunction& answer)
{
    auto call = engine::codec::decodeMethodCall(message);
    if (!call)
        return {};
    Answer result = answer(*call);
    return result ? engine::codec::encodeSuccessEnvelope(*result) : engine::codec::Bytes();
}

HostChannels::HostChannels(const EngineApi& api, MivoraMessenger* messenger, MivoraEngine* engine)
    : api(api),
      messenger(messenger),
      bindings{{{captureExclusionChannel, answerCaptureExclusion, this},
                {overlayInputChannel, answerOverlayInput, this},
                {updatesChannel, answerUpdates, this}}}
{
    if (engine && api.viewWindow) {
        overlay = std::make_unique<X11Overlay>([&api, engine] {
            return std::uint32_t(reinterpret_cast<std::uintptr_t>(api.viewWindow(engine)));
        });
        bindings[1].answer = [overlay = overlay.get()](const MethodCall& call) {
            return answerX11OverlayInput(call, *overlay);
        };
    }
    for (Binding& binding : bindings)
        api.messengerSetHandler(messenger, binding.channel, onMessage, &binding);
    open = true;
}

HostChannels::~HostChannels()
{
    close();
}

void HostChannels::close()
{
    if (!open)
        return;
    open = false;
    for (Binding& binding : bindings)
        api.messengerSetHandler(messenger, binding.channel, nullptr, nullptr);
}

void HostChannels::onMessage(const std::uint8_t* message, std::size_t size, MivoraReplyHandle* reply, void* userData)
{
    auto* binding = static_cast<Binding*>(userData);
    engine::codec::Bytes response;
    try {
        response = replyTo({message, size}, binding->answer);
    } catch (...) {
        // Only running out of memory lands here; the empty answer ("not implemented")
        // still answers the call, as every call must be.
    }
    binding->owner->api.messengerSendResponse(binding->owner->messenger, reply, response.data(), response.size());
}

}  // namespace host
