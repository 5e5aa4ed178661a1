#include "platform/cloud/embedded/document_codec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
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

ValueMap decodeMap(const json& object);

Value decodeTagged(const json& object)
{
    if (object.size() != 1)
        throw std::runtime_error("untagged object");
    // (A binding to *object.items().begin() would outlive the iteration proxy it refers to.)
    const auto only = object.cbegin();
    const std::string& tag = only.key();
    const json& content = only.value();
    if (tag == "m" && content.is_object())
        return decodeMap(content);
    if (tag == "ts" && content.is_array() && content.size() == 2 && content[0].is_number_integer()
        && content[1].is_number_integer())
        return Timestamp(content[0].get<std::int64_t>(), content[1].get<std::int64_t>());
    if (tag == "d" && content.is_string()) {
        const std::string special = content.get<std::string>();
        if (special == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (special == "inf" || special == "-inf")
            return special == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    throw std::runtime_error("unknown tag " + tag);
}

Value decodeValue(const json& value)
{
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
            list.append(decodeValue(element));
        return list;
    }
    case json::value_t::object:
        return decodeTagged(value);
    default:
        throw std::runtime_error("unexpected JSON value");
    }
}

ValueMap decodeMap(const json& object)
{
    ValueMap map;
    for (const auto& [key, value] : object.items())
        map.insert(QString::fromStdString(key), decodeValue(value));
    return map;
}

}  // namespace

std::string encodeDocument(const ValueMap& fields)
{
    return json{{"m", encodeMap(fields)}}.dump();
}

ValueMap decodeDocument(const std::string& stored)
{
    const json parsed = json::parse(stored);  // throws json::parse_error, a std::exception
    const Value document = decodeValue(parsed);
    if (!document.isMap())
        throw std::runtime_error("not a document");
    return document.toMap();
}

}  // namespace cloud
