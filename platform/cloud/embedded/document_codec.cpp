#include "platform/cloud/embedded/document_codec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace cloud {

namespace {

using json = nlohmann::json;

json encodeMap(const ValueMap& map);

json encodeValue(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Boolean:
        return value.toBool();
    case Value::Type::Integer:
        return static_cast<std::int64_t>(value.toInteger());
    case Value::Type::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return json{{"d", "nan"}};
        if (std::isinf(d))
            return json{{"d", d > 0 ? "inf" : "-inf"}};
        return d;
    }
    case Value::Type::String:
        return value.toString().toStdString();
    case Value::Type::Timestamp:
        return json{{"ts", json::array({value.toTimestamp().seconds(), value.toTimestamp().nanoseconds()})}};
    case Value::Type::List: {
        json list = json::array();
        for (const Value& element : value.toList())
            list.push_back(encodeValue(element));
        return list;
    }
    case Value::Type::Map:
        return json{{"m", encodeMap(value.toMap())}};
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    throw std::logic_error("a write sentinel cannot be stored");
}

json encodeMap(const ValueMap& map)
{
    json object = json::object();
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        object[i.key().toStdString()] = encodeValue(i.value());
    return object;
}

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

std::string encodeDocument(const ValueMap& fields)
{
    return json{{"m", encodeMap(fields)}}.dump();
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
