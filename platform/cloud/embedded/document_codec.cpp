#include "platform/cloud/embedded/document_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cloud {

namespace {

using json = nlohmann::json;

// The ASCII characters a JSON string holds as they are (not a control character, quote
// or backslash).
constexpr auto plain = [] {
    std::array<bool, 0x80> table{};
    for (int c = 0x20; c < 0x80; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

// The most bytes a value's text can take: the string once measured, a document is written
// through a cursor into room made for it at once, instead of growing a string piece by piece
// (a write stores every document it changes; building a JSON tree first cost more than the
// database's own put). A string's UTF-16 unit takes at most six bytes (an escape \u00XX;
// UTF-8 takes at most three per unit).
size_t mostBytes(const QString& string)
{
    return 6 * size_t(string.size()) + 2;
}

size_t mostBytes(const ValueMap& map);

size_t mostBytes(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Boolean:
        return 5;
    case Value::Type::Integer:
        return 20;
    case Value::Type::Double:
        return 32;  // the shortest form (at most 24) and ".0", or a tagged "nan"
    case Value::Type::String:
        return mostBytes(value.toString());
    case Value::Type::Timestamp:
        return 52;  // {"ts":[seconds,nanoseconds]}, each at most 20
    case Value::Type::List: {
        size_t bytes = 2;
        for (const Value& element : value.toList())
            bytes += mostBytes(element) + 1;
        return bytes;
    }
    case Value::Type::Map:
        return 7 + mostBytes(value.toMap());
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    return 0;  // refused when written
}

size_t mostBytes(const ValueMap& map)
{
    size_t bytes = 2;
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        bytes += mostBytes(i.key()) + 1 + mostBytes(i.value()) + 1;
    return bytes;
}

class Encoder {
public:
    explicit Encoder(char* start) : cursor(start) {}

    char* cursor;

    void put(char c) { *cursor++ = c; }
    void put(std::string_view text)
    {
        std::memcpy(cursor, text.data(), text.size());
        cursor += text.size();
    }

    void map(const ValueMap& map)
    {
        put('{');
        for (auto i = map.cbegin(); i != map.cend(); ++i) {
            if (i != map.cbegin())
                put(',');
            string(i.key());
            put(':');
            value(i.value());
        }
        put('}');
    }

    void value(const Value& value)
    {
        switch (value.type()) {
        case Value::Type::Null:
            put("null");
            return;
        case Value::Type::Boolean:
            put(value.toBool() ? "true" : "false");
            return;
        case Value::Type::Integer:
            number(value.toInteger());
            return;
        case Value::Type::Double:
            floating(value.toDouble());
            return;
        case Value::Type::String:
            string(value.toString());
            return;
        case Value::Type::Timestamp: {
            const Timestamp time = value.toTimestamp();
            put(R"({"ts":[)");
            number(time.seconds());
            put(',');
            number(time.nanoseconds());
            put("]}");
            return;
        }
        case Value::Type::List: {
            put('[');
            const ValueList list = value.toList();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    put(',');
                this->value(list[i]);
            }
            put(']');
            return;
        }
        case Value::Type::Map:
            put(R"({"m":)");
            map(value.toMap());
            put('}');
            return;
        case Value::Type::ServerTimestamp:
        case Value::Type::ArrayUnion:
            break;
        }
        throw std::logic_error("a write sentinel cannot be stored");
    }

private:
    void number(std::int64_t integer) { cursor = std::to_chars(cursor, cursor + 20, integer).ptr; }

    void floating(double d)
    {
        if (std::isnan(d)) {
            put(R"({"d":"nan"})");
            return;
        }
        if (std::isinf(d)) {
            put(d > 0 ? R"({"d":"inf"})" : R"({"d":"-inf"})");
            return;
        }
        // The shortest text that reads back as the same double; one that looks like an
        // integer gets a fraction, or it would read back as an integer.
        char* const start = cursor;
        cursor = std::to_chars(cursor, cursor + 30, d).ptr;
        if (std::find_if(start, cursor, [](char c) { return c == '.' || c == 'e'; }) == cursor)
            put(".0");
    }

    void string(const QString& string)
    {
        put('"');
        // Mostly plain ASCII, copied as it is; from the first character that needs more
        // (an escape, or UTF-8 of several bytes) on, the rest goes byte by byte.
        const char16_t* characters = reinterpret_cast<const char16_t*>(string.constData());
        const qsizetype size = string.size();
        char* out = cursor;  // a local, which the compiler keeps in a register
        qsizetype i = 0;
        for (; i < size && characters[i] < 0x80 && plain[characters[i]]; ++i)
            *out++ = char(characters[i]);
        cursor = out;
        if (i < size) {
            for (const char byte : QStringView(string).sliced(i).toUtf8())
                character(byte);
        }
        put('"');
    }

    // One byte of a string's UTF-8 form, escaped as JSON wants.
    void character(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            put('\\');
            put(c);
        } else if (byte < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            put("\\u00");
            put(hex[byte >> 4]);
            put(hex[byte & 0xf]);
        } else {
            put(c);
        }
    }
};

ValueMap decodeMap(const json& object, int depth);
Value decodeValue(const json& value, int depth);

// The JSON integer when it lies in [low, high] (JSON keeps non-negative ones unsigned).
std::optional<std::int64_t> integerWithin(const json& number, std::int64_t low, std::int64_t high)
{
    if (number.is_number_unsigned()) {
        const std::uint64_t value = number.get<std::uint64_t>();
        if (high < 0 || value > std::uint64_t(high) || std::int64_t(value) < low)
            return std::nullopt;
        return std::int64_t(value);
    }
    const std::int64_t value = number.get<std::int64_t>();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

Value decodeTagged(const json& object, int depth)
{
    if (object.size() != 1)
        throw std::runtime_error("untagged object");
    // (A binding to *object.items().begin() would outlive the iteration proxy it refers to.)
    const auto only = object.cbegin();
    const std::string& tag = only.key();
    const json& content = only.value();
    if (tag == "m" && content.is_object())
        return decodeMap(content, depth);
    if (tag == "ts" && content.is_array() && content.size() == 2 && content[0].is_number_integer()
        && content[1].is_number_integer()) {
        // Stored time stamps are normalised and in range; anything else is damage.
        const std::optional<std::int64_t> seconds = integerWithin(content[0], Timestamp::minSeconds, Timestamp::maxSeconds);
        const std::optional<std::int64_t> nanoseconds = integerWithin(content[1], 0, 999'999'999);
        if (!seconds || !nanoseconds)
            throw std::runtime_error("time stamp out of range");
        return Timestamp(*seconds, *nanoseconds);
    }
    if (tag == "d" && content.is_string()) {
        const std::string special = content.get<std::string>();
        if (special == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (special == "inf" || special == "-inf")
            return special == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    throw std::runtime_error("unknown tag " + tag);
}

// `depth` counts the lists and maps around the value; the document itself is at 0.
Value decodeValue(const json& value, int depth)
{
    if (depth > maxValueDepth)
        throw std::runtime_error("values nested too deep");
    switch (value.type()) {
    case json::value_t::null:
        return Value();
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return static_cast<qint64>(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw std::runtime_error("integer out of range");
        return static_cast<qint64>(value.get<std::uint64_t>());
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        ValueList list;
        list.reserve(qsizetype(value.size()));
        for (const json& element : value)
            list.append(decodeValue(element, depth + 1));
        return list;
    }
    case json::value_t::object:
        return decodeTagged(value, depth);
    default:
        throw std::runtime_error("unexpected JSON value");
    }
}

ValueMap decodeMap(const json& object, int depth)
{
    ValueMap map;
    for (const auto& [key, value] : object.items())
        map.insert(QString::fromStdString(key), decodeValue(value, depth + 1));
    return map;
}

}  // namespace

void encodeDocument(const ValueMap& fields, std::string& out)
{
    out.resize(7 + mostBytes(fields));
    Encoder encoder(out.data());
    encoder.put(R"({"m":)");
    encoder.map(fields);
    encoder.put('}');
    Q_ASSERT(encoder.cursor <= out.data() + out.size());
    out.resize(size_t(encoder.cursor - out.data()));
}

std::string encodeDocument(const ValueMap& fields)
{
    std::string text;
    encodeDocument(fields, text);
    return text;
}

ValueMap decodeDocument(const std::string& stored)
{
    // The parser itself keeps its own stack; only the decoding below recurses.
    const json parsed = json::parse(stored);  // throws json::parse_error, a std::exception
    const Value document = decodeValue(parsed, 0);
    if (!document.isMap())
        throw std::runtime_error("not a document");
    return document.toMap();
}

}  // namespace cloud
