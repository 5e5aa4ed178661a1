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

Answer answerUpdates(const MethodCall& call)
{
    if (call.method == "signatureKeyStatus")
        return engine::codec::Value("unavailable");
    return std::nullopt;
}

engine::codec::Bytes replyTo(std::span<const std::uint8_t> message, AnswerFunction answer)
{
    auto call = engine::codec::decodeMethodCall(message);
    if (!call)
        return {};
    Answer result = answer(*call);
    return result ? engine::codec::encodeSuccessEnvelope(*result) : engine::codec::Bytes();
}

HostChannels::HostChannels(const EngineApi& api, MivoraMessenger* messenger)
    : api(api),
      messenger(messenger),
      bindings{{{captureExclusionChannel, answerCaptureExclusion, this},
                {overlayInputChannel, answerOverlayInput, this},
                {updatesChannel, answerUpdates, this}}}
{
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
