#pragma once

#include "platform/engine/codec/value.h"

#include <cstddef>
#include <optional>
#include <span>

namespace engine::codec {

// The standard binary encoding of values: a type byte, then the payload in little-endian
// order. Sizes are variable-length counts (one byte below 254; 254 + 16 bits; 255 + 32
// bits). Doubles are padded to an 8-byte boundary measured from the start of the message,
// so writers and readers work on whole messages.

// Appends `value` to the message in `out`. Throws std::length_error for a string, byte
// list, list or map of more than 2^32 - 1 elements, which the encoding cannot express.
void writeValue(Bytes& out, const Value& value);

Bytes encodeValue(const Value& value);

// Reads values one after another from a whole message. Every read checks the remaining
// length first; a malformed message makes the read fail, never read out of bounds.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> message) : message(message) {}

    std::optional<Value> readValue();
    // A raw byte outside any value (an envelope's tag).
    std::optional<std::uint8_t> readByte();
    bool atEnd() const { return position == message.size(); }

private:
    std::optional<Value> readValue(int depth);
    std::optional<std::size_t> readSize();
    std::optional<std::span<const std::uint8_t>> readBytes(std::size_t count);
    bool skipPaddingTo(std::size_t alignment);

    std::span<const std::uint8_t> message;
    std::size_t position = 0;
};

// Decodes a message that holds exactly one value; nullopt when it is malformed.
std::optional<Value> decodeValue(std::span<const std::uint8_t> message);

}  // namespace engine::codec
