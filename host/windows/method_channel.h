#pragma once

#include "host/windows/engine_view_controller.h"
#include "platform/engine/codec/method_codec.h"

#include <functional>
#include <optional>
#include <string>

namespace host {

// The answer to one call: a success value, or nullopt for "not implemented". The host's own
// channels never answer with an error.
using Answer = std::optional<engine::codec::Value>;

// One of the host's method channels on the engine's messenger, with the standard method
// encoding. Every call is answered exactly once, before the handler returns; a message that
// is not a method call, or that arrives with no handler set, is answered as not implemented.
class MethodChannel {
public:
    using Handler = std::function<Answer(const engine::codec::MethodCall& call)>;

    MethodChannel(const EngineFunctions& api, MivoraMessenger* messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    // An empty handler removes the channel's callback from the messenger.
    void SetMethodCallHandler(Handler handler);

private:
    static void onMessage(const std::uint8_t* message, std::size_t size, MivoraReplyHandle* reply, void* userData);

    const EngineFunctions& api;
    MivoraMessenger* messenger;
    std::string name;
    Handler handler;
};

}  // namespace host
