#include "platform/engine/codec/method_codec.h"

#include "platform/engine/codec/standard_codec.h"

namespace engine::codec {

namespace {

constexpr std::uint8_t successTag = 0;
constexpr std::uint8_t errorTag = 1;

std::optional<std::string> readString(Reader& reader)
{
    auto value = reader.readValue();
    if (!value || !value->get<std::string>())
        return std::nullopt;
    return *value->get<std::string>();
}

}  // namespace

Bytes encodeMethodCall(const MethodCall& call)
{
    Bytes out;
    writeValue(out, Value(call.method));
    writeValue(out, call.arguments);
    return out;
}

std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message)
{
    Reader reader(message);
    auto method = readString(reader);
    if (!method)
        return std::nullopt;
    auto arguments = reader.readValue();
    if (!arguments || !reader.atEnd())
        return std::nullopt;
    return MethodCall{std::move(*method), std::move(*arguments)};
}

Bytes encodeSuccessEnvelope(const Value& result)
{
    Bytes out{successTag};
    writeValue(out, result);
    return out;
}

Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message, const Value& details)
{
    Bytes out{errorTag};
    writeValue(out, Value(code));
    writeValue(out, message ? Value(*message) : Value());
    writeValue(out, details);
    return out;
}

Bytes encodeEnvelope(const Envelope& envelope)
{
    switch (envelope.kind) {
    case Envelope::Kind::success:
        return encodeSuccessEnvelope(envelope.result);
    case Envelope::Kind::error:
        return encodeErrorEnvelope(envelope.errorCode, envelope.errorMessage, envelope.errorDetails);
    case Envelope::Kind::notImplemented:
        break;
    }
    return {};
}

std::optional<Envelope> decodeEnvelope(std::span<const std::uint8_t> message)
{
    Envelope envelope;
    if (message.empty())
        return envelope;
    // The tag goes through the same reader, so the value after it stays aligned to the
    // start of the message.
    Reader reader(message);
    auto tag = reader.readByte();
    if (tag == successTag) {
        auto result = reader.readValue();
        if (!result)
            return std::nullopt;
        envelope.kind = Envelope::Kind::success;
        envelope.result = std::move(*result);
    } else if (tag == errorTag) {
        auto code = readString(reader);
        auto errorMessage = reader.readValue();
        if (!code || !errorMessage || !(errorMessage->isNull() || errorMessage->get<std::string>()))
            return std::nullopt;
        auto details = reader.readValue();
        if (!details)
            return std::nullopt;
        envelope.kind = Envelope::Kind::error;
        envelope.errorCode = std::move(*code);
        if (const std::string* text = errorMessage->get<std::string>())
            envelope.errorMessage = *text;
        envelope.errorDetails = std::move(*details);
    } else {
        return std::nullopt;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return envelope;
}

}  // namespace engine::codec
