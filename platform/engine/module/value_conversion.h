#pragma once

#include "platform/engine/codec/value.h"

#include <QVariant>

#include <stdexcept>

namespace engine {

// A QVariant of a type the standard encoding cannot carry.
class UnsupportedValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// null -> invalid QVariant, bool, int32 -> int, int64 -> qlonglong, double, string -> QString,
// bytes -> QByteArray, list -> QVariantList, map -> QVariantMap. Map keys that are not text
// have no QVariantMap form and are left out.
QVariant toVariant(const codec::Value& value);

// The reverse. Integers take the narrowest width that holds them; QStringList and
// QVariantHash are accepted too. Throws UnsupportedValue for any other type.
codec::Value fromVariant(const QVariant& variant);

}  // namespace engine
