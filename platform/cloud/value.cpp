#include "platform/cloud/value.h"

namespace cloud {

Value::Value(bool value) : kind(Type::Boolean), data(value) {}
Value::Value(int value) : kind(Type::Integer), data(qint64(value)) {}
Value::Value(qint64 value) : kind(Type::Integer), data(value) {}
Value::Value(double value) : kind(Type::Double), data(value) {}
Value::Value(const QString& value) : kind(Type::String), data(value) {}
Value::Value(const char* utf8) : kind(Type::String), data(QString::fromUtf8(utf8)) {}
Value::Value(const cloud::Timestamp& value) : kind(Type::Timestamp), data(value) {}
Value::Value(const ValueList& value) : kind(Type::List), data(value) {}
Value::Value(const ValueMap& value) : kind(Type::Map), data(value) {}

Value Value::serverTimestamp()
{
    Value value;
    value.kind = Type::ServerTimestamp;
    return value;
}

Value Value::arrayUnion(const ValueList& elements)
{
    Value value(elements);
    value.kind = Type::ArrayUnion;
    return value;
}

bool Value::toBool(bool fallback) const
{
    return isBool() ? std::get<bool>(data) : fallback;
}

qint64 Value::toInteger(qint64 fallback) const
{
    return isInteger() ? std::get<qint64>(data) : fallback;
}

double Value::toDouble(double fallback) const
{
    if (isDouble())
        return std::get<double>(data);
    return isInteger() ? double(std::get<qint64>(data)) : fallback;
}

QString Value::toString(const QString& fallback) const
{
    return isString() ? std::get<QString>(data) : fallback;
}

cloud::Timestamp Value::toTimestamp(const cloud::Timestamp& fallback) const
{
    return isTimestamp() ? std::get<cloud::Timestamp>(data) : fallback;
}

ValueList Value::toList() const
{
    return (isList() || kind == Type::ArrayUnion) ? std::get<ValueList>(data) : ValueList();
}

ValueMap Value::toMap() const
{
    return isMap() ? std::get<ValueMap>(data) : ValueMap();
}

bool operator==(const Value& a, const Value& b)
{
    return a.kind == b.kind && a.data == b.data;
}

const Value* findField(const ValueMap& map, const QStringList& names)
{
    const ValueMap* current = &map;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = current->constFind(names[i]);
        if (found == current->constEnd())
            return nullptr;
        if (i == names.size() - 1)
            return &found.value();
        if (!found->isMap())
            return nullptr;
        current = &std::get<ValueMap>(found->data);
    }
    return nullptr;
}

}  // namespace cloud
