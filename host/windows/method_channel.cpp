/*
 * Connects a named channel of the engine's messenger to a C++ handler. A message arrives in the
 * static callback, is decoded, handed to the handler, and its encoded answer is sent back at once.
 */
#include "host/windows/method_channel.h"

namespace host {

// The function table is held by reference, so it must outlive the channel.
MethodChannel::MethodChannel(const EngineFunctions& api, MivoraMessenger* messenger, std::string name)
    : api(api), messenger(messenger), name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    if (handler)
        SetMethodCallHandler(nullptr);
}

void MethodChannel::SetMethodCallHandler(Handler newHandler)
{
    // Stored before registering, so a message arriving right away finds its handler.
    handler = std::move(newHandler);
    if (handler)
        api.setHandler(messenger, name.c_str(), onMessage, this);
    else
        api.setHandler(messenger, name.c_str(), nullptr, nullptr);
}

void MethodChannel::onMessage(const std::uint8_t* message, std::size_t size, MivoraReplyHandle* reply, void* userData)
{
    auto* channel = static_cast<MethodChannel*>(userData);
    engine::codec::Bytes response;
    try {
        // Whichever step yields nothing, the response stays empty, and that is the not-implemented
        // answer.
        if (auto call = engine::codec::decodeMethodCall({message, size}); call && channel->handler)
            if (Answer answer = channel->handler(*call))
                response = engine::codec::encodeSuccessEnvelope(*answer);
    } catch (...) {
        // Only running out of memory lands here; the empty answer still answers the call.
        response.clear();
    }
    channel->api.sendResponse(channel->messenger, reply, response.data(), response.size());
}

}  // namespace host
