#pragma once

#include "platform/cloud/timestamp.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <variant>

namespace cloud {

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

// One field value of a document. Stored documents hold only the plain kinds (null ...
// map); the two sentinels are instructions that a write resolves: the server's time,
// and "add these elements to the array unless present".
class Value {
public:
    enum class Type { Null, Boolean, Integer, Double, String, Timestamp, List, Map, ServerTimestamp, ArrayUnion };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value);
    Value(int value);
    Value(qint64 value);
    Value(double value);
    Value(const QString& value);
    Value(const char* utf8);
    Value(const cloud::Timestamp& value);
    Value(const ValueList& value);
    Value(const ValueMap& value);

    static Value serverTimestamp();
    static Value arrayUnion(const ValueList& elements);

    Type type() const { return kind; }
    bool isNull() const { return kind == Type::Null; }
    bool isBool() const { return kind == Type::Boolean; }
    bool isInteger() const { return kind == Type::Integer; }
    bool isDouble() const { return kind == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return kind == Type::String; }
    bool isTimestamp() const { return kind == Type::Timestamp; }
    bool isList() const { return kind == Type::List; }
    bool isMap() const { return kind == Type::Map; }
    bool isSentinel() const { return kind == Type::ServerTimestamp || kind == Type::ArrayUnion; }

    // Typed reads: the value when it has that type, else the fallback (no conversion
    // between kinds, except toDouble which also reads an integer).
    bool toBool(bool fallback = false) const;
    qint64 toInteger(qint64 fallback = 0) const;
    double toDouble(double fallback = 0) const;
    QString toString(const QString& fallback = {}) const;
    cloud::Timestamp toTimestamp(const cloud::Timestamp& fallback = {}) const;
    // The list of a List, or the elements of an ArrayUnion; else empty.
    ValueList toList() const;
    ValueMap toMap() const;
    // The same read in place, for readers that walk a value without keeping it: a copy's
    // reference count is changed twice, in memory shared between threads. Only for a
    // value of that type (a list's also for an ArrayUnion); another throws.
    const QString& stringRef() const { return std::get<QString>(data); }
    const ValueList& listRef() const { return std::get<ValueList>(data); }
    const ValueMap& mapRef() const { return std::get<ValueMap>(data); }

    // Same kind and same content (1 and 1.0 differ here; queries compare numbers by value).
    friend bool operator==(const Value& a, const Value& b);
    friend const Value* findField(const ValueMap& map, const QStringList& names);

private:
    Type kind = Type::Null;
    std::variant<std::monostate, bool, qint64, double, QString, cloud::Timestamp, ValueList, ValueMap> data;
};

// The value at the field path given as its names, or nullptr when a name on the way is
// missing or not a map.
const Value* findField(const ValueMap& map, const QStringList& names);

}  // namespace cloud

// Values sit by the thousand in query results, and results change by inserting in the
// middle: moved as bytes, an insertion is one memmove (nothing in a value points into it).
Q_DECLARE_TYPEINFO(cloud::Value, Q_RELOCATABLE_TYPE);
