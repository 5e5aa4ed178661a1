#include "platform/cloud/embedded/value_order.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace cloud {

namespace {

int orderKind(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Boolean:
        return 1;
    case Value::Type::Integer:
    case Value::Type::Double:
        return 2;
    case Value::Type::Timestamp:
        return 3;
    case Value::Type::String:
        return 4;
    case Value::Type::List:
    case Value::Type::ArrayUnion:
        return 5;
    case Value::Type::Map:
        return 6;
    case Value::Type::ServerTimestamp:
        return 7;
    }
    return 7;
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const Value& a, const Value& b)
{
    if (a.isInteger() && b.isInteger())
        return threeWay(a.toInteger(), b.toInteger());
    const bool aNan = a.isDouble() && std::isnan(a.toDouble());
    const bool bNan = b.isDouble() && std::isnan(b.toDouble());
    if (aNan || bNan)
        return aNan && bNan ? 0 : (aNan ? -1 : 1);
    // long double holds every int64 exactly, so mixed comparisons stay exact.
    const auto widen = [](const Value& v) {
        return v.isInteger() ? static_cast<long double>(v.toInteger()) : static_cast<long double>(v.toDouble());
    };
    return threeWay(widen(a), widen(b));
}

int compareLists(const ValueList& a, const ValueList& b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int c = compareValues(a[i], b[i]))
            return c;
    }
    return threeWay(a.size(), b.size());
}

int compareMaps(const ValueMap& a, const ValueMap& b)
{
    auto i = a.cbegin();
    auto j = b.cbegin();
    for (; i != a.cend() && j != b.cend(); ++i, ++j) {
        if (const int c = QString::compare(i.key(), j.key()))
            return c < 0 ? -1 : 1;
        if (const int c = compareValues(i.value(), j.value()))
            return c;
    }
    return threeWay(a.size(), b.size());
}

// Keys are made for every indexed field of every write and every filter checked against a
// live result: their pieces are appended in place, numbers without a text of their own.
void appendNumber(QByteArray& out, qint64 number)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr - digits);
}

void appendKey(QByteArray& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out += 'z';
        return;
    case Value::Type::Boolean:
        out += value.toBool() ? "bt" : "bf";
        return;
    case Value::Type::Integer:
        out += 'n';
        appendNumber(out, value.toInteger());
        out += ';';
        return;
    case Value::Type::Double: {
        const double d = value.toDouble();
        constexpr double int64Bound = 9223372036854775808.0;
        if (std::isnan(d))
            out += "nnan;";
        else if (d == std::trunc(d) && d >= -int64Bound && d < int64Bound) {
            out += 'n';
            appendNumber(out, static_cast<qint64>(d));
            out += ';';
        } else
            out += 'n' + QByteArray::number(d, 'g', 17) + ';';
        return;
    }
    case Value::Type::Timestamp:
        out += 't';
        appendNumber(out, value.toTimestamp().seconds());
        out += '.';
        appendNumber(out, value.toTimestamp().nanoseconds());
        out += ';';
        return;
    case Value::Type::String: {
        const QByteArray utf8 = value.stringRef().toUtf8();
        out += 's';
        appendNumber(out, utf8.size());
        out += ':';
        out += utf8;
        return;
    }
    case Value::Type::List:
    case Value::Type::ArrayUnion: {
        const ValueList& list = value.listRef();
        out += 'l';
        appendNumber(out, list.size());
        out += ':';
        for (const Value& element : list)
            appendKey(out, element);
        return;
    }
    case Value::Type::Map: {
        const ValueMap& map = value.mapRef();
        out += 'm';
        appendNumber(out, map.size());
        out += ':';
        for (auto i = map.cbegin(); i != map.cend(); ++i) {
            appendKey(out, Value(i.key()));
            appendKey(out, i.value());
        }
        return;
    }
    case Value::Type::ServerTimestamp:
        out += 'x';
        return;
    }
}

}  // namespace

int compareValues(const Value& a, const Value& b)
{
    // Most comparisons are of one ordered field's values, of one kind: answered first.
    if (a.type() == b.type()) {
        switch (a.type()) {
        case Value::Type::Integer:
            return threeWay(a.toInteger(), b.toInteger());
        case Value::Type::Timestamp: {
            const Timestamp x = a.toTimestamp();
            const Timestamp y = b.toTimestamp();
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        default:
            break;
        }
    }
    const int kind = orderKind(a);
    if (kind != orderKind(b))
        return threeWay(kind, orderKind(b));
    switch (kind) {
    case 1:
        return threeWay(a.toBool(), b.toBool());
    case 2:
        return compareNumbers(a, b);
    case 3:
        return threeWay(a.toTimestamp(), b.toTimestamp());
    case 4: {
        const int c = QString::compare(a.stringRef(), b.stringRef());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 5:
        return compareLists(a.listRef(), b.listRef());
    case 6:
        return compareMaps(a.mapRef(), b.mapRef());
    default:
        return 0;
    }
}

bool sameOrderKind(const Value& a, const Value& b)
{
    return orderKind(a) == orderKind(b);
}

QByteArray equalityKey(const Value& value)
{
    QByteArray key;
    key.reserve(64);
    appendKey(key, value);
    return key;
}

}  // namespace cloud
