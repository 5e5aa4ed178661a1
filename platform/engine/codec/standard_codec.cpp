#include "platform/engine/codec/standard_codec.h"

#include <bit>
#include <stdexcept>

namespace engine::codec {

namespace {

enum Type : std::uint8_t {
    typeNull = 0,
    typeTrue = 1,
    typeFalse = 2,
    typeInt32 = 3,
    typeInt64 = 4,
    typeDouble = 6,
    typeString = 7,
    typeBytes = 8,
    typeList = 12,
    typeMap = 13,
};

// Deeper nesting than any real message has; stops a hostile message from exhausting the stack.
constexpr int maxDepth = 64;

void writeLittleEndian(Bytes& out, std::uint64_t bits, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint64_t readLittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bits |= std::uint64_t(bytes[i]) << (8 * i);
    return bits;
}

void writeSize(Bytes& out, std::size_t size)
{
    // The widest count the encoding has is 32 bits; cutting a larger size would corrupt
    // the rest of the message.
    if (size > 0xffffffffu)
        throw std::length_error("a string, byte list, list or map is too long for the standard encoding");
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        writeLittleEndian(out, size, 2);
    } else {
        out.push_back(255);
        writeLittleEndian(out, size, 4);
    }
}

void writeSizedBytes(Bytes& out, const std::uint8_t* data, std::size_t size)
{
    writeSize(out, size);
    out.insert(out.end(), data, data + size);
}

struct ValueWriter {
    Bytes& out;

    void operator()(std::monostate) { out.push_back(typeNull); }
    void operator()(bool v) { out.push_back(v ? typeTrue : typeFalse); }
    void operator()(std::int32_t v)
    {
        out.push_back(typeInt32);
        writeLittleEndian(out, static_cast<std::uint32_t>(v), 4);
    }
    void operator()(std::int64_t v)
    {
        out.push_back(typeInt64);
        writeLittleEndian(out, static_cast<std::uint64_t>(v), 8);
    }
    void operator()(double v)
    {
        out.push_back(typeDouble);
        while (out.size() % 8 != 0)
            out.push_back(0);
        writeLittleEndian(out, std::bit_cast<std::uint64_t>(v), 8);
    }
    void operator()(const std::string& v)
    {
        out.push_back(typeString);
        writeSizedBytes(out, reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
    }
    void operator()(const Bytes& v)
    {
        out.push_back(typeBytes);
        writeSizedBytes(out, v.data(), v.size());
    }
    void operator()(const List& v)
    {
        out.push_back(typeList);
        writeSize(out, v.size());
        for (const Value& item : v)
            writeValue(out, item);
    }
    void operator()(const Map& v)
    {
        out.push_back(typeMap);
        writeSize(out, v.size());
        for (const MapEntry& entry : v) {
            writeValue(out, entry.key);
            writeValue(out, entry.value);
        }
    }
};

}  // namespace

void writeValue(Bytes& out, const Value& value)
{
    std::visit(ValueWriter{out}, value.data);
}

Bytes encodeValue(const Value& value)
{
    Bytes out;
    writeValue(out, value);
    return out;
}

std::optional<std::uint8_t> Reader::readByte()
{
    if (position >= message.size())
        return std::nullopt;
    return message[position++];
}

std::optional<std::span<const std::uint8_t>> Reader::readBytes(std::size_t count)
{
    if (count > message.size() - position)
        return std::nullopt;
    auto bytes = message.subspan(position, count);
    position += count;
    return bytes;
}

std::optional<std::size_t> Reader::readSize()
{
    auto first = readByte();
    if (!first)
        return std::nullopt;
    if (*first < 254)
        return *first;
    auto wide = readBytes(*first == 254 ? 2 : 4);
    if (!wide)
        return std::nullopt;
    return static_cast<std::size_t>(readLittleEndian(*wide));
}

bool Reader::skipPaddingTo(std::size_t alignment)
{
    std::size_t misalignment = position % alignment;
    return misalignment == 0 || readBytes(alignment - misalignment).has_value();
}

std::optional<Value> Reader::readValue()
{
    return readValue(0);
}

std::optional<Value> Reader::readValue(int depth)
{
    if (depth > maxDepth)
        return std::nullopt;
    auto type = readByte();
    if (!type)
        return std::nullopt;
    switch (*type) {
    case typeNull:
        return Value();
    case typeTrue:
        return Value(true);
    case typeFalse:
        return Value(false);
    case typeInt32: {
        auto bytes = readBytes(4);
        if (!bytes)
            return std::nullopt;
        return Value(static_cast<std::int32_t>(static_cast<std::uint32_t>(readLittleEndian(*bytes))));
    }
    case typeInt64: {
        auto bytes = readBytes(8);
        if (!bytes)
            return std::nullopt;
        return Value(static_cast<std::int64_t>(readLittleEndian(*bytes)));
    }
    case typeDouble: {
        if (!skipPaddingTo(8))
            return std::nullopt;
        auto bytes = readBytes(8);
        if (!bytes)
            return std::nullopt;
        return Value(std::bit_cast<double>(readLittleEndian(*bytes)));
    }
    case typeString:
    case typeBytes: {
        auto size = readSize();
        if (!size)
            return std::nullopt;
        auto bytes = readBytes(*size);
        if (!bytes)
            return std::nullopt;
        if (*type == typeString)
            return Value(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return Value(Bytes(bytes->begin(), bytes->end()));
    }
    case typeList:
    case typeMap: {
        auto count = readSize();
        // Every element takes at least one byte: a count beyond the rest of the message is
        // malformed, and checking it first keeps a forged count from reserving memory.
        std::size_t minimumBytes = *type == typeMap ? 2 : 1;
        if (!count || *count > (message.size() - position) / minimumBytes)
            return std::nullopt;
        if (*type == typeList) {
            List list;
            list.reserve(*count);
            for (std::size_t i = 0; i < *count; ++i) {
                auto item = readValue(depth + 1);
                if (!item)
                    return std::nullopt;
                list.push_back(std::move(*item));
            }
            return Value(std::move(list));
        }
        Map map;
        map.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            auto key = readValue(depth + 1);
            if (!key)
                return std::nullopt;
            auto value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            map.push_back({std::move(*key), std::move(*value)});
        }
        return Value(std::move(map));
    }
    default:
        return std::nullopt;
    }
}

std::optional<Value> decodeValue(std::span<const std::uint8_t> message)
{
    Reader reader(message);
    auto value = reader.readValue();
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

}  // namespace engine::codec
