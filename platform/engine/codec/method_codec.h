#pragma once

#include "platform/engine/codec/value.h"

#include <optional>
#include <span>
#include <string>

namespace engine::codec {

// A method call: the method name (a string value) followed by the argument value.
struct MethodCall {
    std::string method;
    Value arguments;
};

// The answer to a method call. On the wire: success = 0 + value; error = 1 + code (string)
// + message (string or null) + details; not implemented = an empty message.
struct Envelope {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    Value result;                        // success
    std::string errorCode;               // error
    std::optional<std::string> errorMessage;
    Value errorDetails;
};

Bytes encodeMethodCall(const MethodCall& call);
// nullopt when the message is not exactly a method name and one argument value.
std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message);

Bytes encodeSuccessEnvelope(const Value& result);
Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                          const Value& details = {});
Bytes encodeEnvelope(const Envelope& envelope);
// An empty message decodes as not implemented; nullopt when the message is malformed.
std::optional<Envelope> decodeEnvelope(std::span<const std::uint8_t> message);

}  // namespace engine::codec
