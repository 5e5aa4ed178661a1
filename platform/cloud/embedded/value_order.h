#pragma once

#include "platform/cloud/value.h"

#include <QByteArray>

namespace cloud {

// The order in which queries sort values: by kind first (null, booleans, numbers,
// timestamps, strings, lists, maps), then by content; integers and doubles compare by
// numeric value, NaN below every other number. Strings compare by UTF-16 code units.
int compareValues(const Value& a, const Value& b);

// True when the two values are of the same kind in that order (a `<` filter matches only
// values of the kind it compares with).
bool sameOrderKind(const Value& a, const Value& b);

// A key that is equal for exactly the values a query counts as equal (so 1 and 1.0
// share one), used for equality and array-contains indexes.
QByteArray equalityKey(const Value& value);

}  // namespace cloud
