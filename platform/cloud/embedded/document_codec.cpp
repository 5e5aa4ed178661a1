#include "platform/cloud/embedded/document_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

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

// The stored text is written straight into one string: a write stores every document it
// changes, and building a JSON tree first cost more than the database's own put.
class Encoder {
public:
    explicit Encoder(std::string& out) : text(out) {}

    std::string& text;

    void map(const ValueMap& map)
    {
        text += '{';
        for (auto i = map.cbegin(); i != map.cend(); ++i) {
            if (i != map.cbegin())
                text += ',';
            string(i.key());
            text += ':';
            value(i.value());
        }
        text += '}';
    }

    void value(const Value& value)
    {
        switch (value.type()) {
        case Value::Type::Null:
            text += "null";
            return;
        case Value::Type::Boolean:
            text += value.toBool() ? "true" : "false";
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
        case Value::Type::Timestamp:
            text += R"({"ts":[)";
            number(value.toTimestamp().seconds());
            text += ',';
            number(value.toTimestamp().nanoseconds());
            text += "]}";
            return;
        case Value::Type::List: {
            text += '[';
            const ValueList list = value.toList();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    text += ',';
                this->value(list[i]);
            }
            text += ']';
            return;
        }
        case Value::Type::Map:
            text += R"({"m":)";
            map(value.toMap());
            text += '}';
            return;
        case Value::Type::ServerTimestamp:
        case Value::Type::ArrayUnion:
            break;
        }
        throw std::logic_error("a write sentinel cannot be stored");
    }

private:
    void number(std::int64_t integer)
    {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, integer).ptr - digits);
    }

    void floating(double d)
    {
        if (std::isnan(d)) {
            text += R"({"d":"nan"})";
            return;
        }
        if (std::isinf(d)) {
            text += d > 0 ? R"({"d":"inf"})" : R"({"d":"-inf"})";
            return;
        }
        // The shortest text that reads back as the same double; one that looks like an
        // integer gets a fraction, or it would read back as an integer.
        char digits[32];
        char* end = std::to_chars(digits, digits + sizeof digits, d).ptr;
        text.append(digits, end - digits);
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end)
            text += ".0";
    }

    void string(const QString& string)
    {
        text += '"';
        // Mostly plain ASCII, copied as it is; from the first character that needs more
        // (an escape, or UTF-8 of several bytes) on, the rest goes byte by byte.
        const qsizetype start = qsizetype(text.size());
        text.resize(size_t(start + string.size()));
        char* out = text.data() + start;
        const char16_t* characters = reinterpret_cast<const char16_t*>(string.constData());
        for (qsizetype i = 0; i < string.size(); ++i) {
            const char16_t c = characters[i];
            if (c >= 0x80 || !plain[c]) {
                text.resize(size_t(start + i));
                for (const char byte : QStringView(string).sliced(i).toUtf8())
                    character(byte);
                break;
            }
            out[i] = char(c);
        }
        text += '"';
    }

    // One byte of a string's UTF-8 form, escaped as JSON wants.
    void character(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            text += "\\u00";
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        } else {
            text += c;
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
    out.clear();
    Encoder encoder(out);
    out += R"({"m":)";
    encoder.map(fields);
    out += '}';
}

std::string encodeDocument(const ValueMap& fields)
{
    std::string text;
    text.reserve(256);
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
