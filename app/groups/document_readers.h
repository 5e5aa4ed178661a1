#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <QStringList>

// The lenient value readers of the timetable records: a missing value or one of the
// wrong kind gives the field's default, never a failure.
namespace groups {

// The value under `key`, null when absent.
const cloud::Value& _field(const cloud::ValueMap& data, const QString& key);

// The text, else the empty text.
QString _asText(const cloud::Value& value);
// The boolean, else false.
bool _asFlag(const cloud::Value& value);
// An integer as stored; any other finite number rounded to the nearest integer, halves
// away from zero; anything else (not a number, infinite, beyond 64 bits, not a number
// at all) 0.
qint64 _asInt(const cloud::Value& value);
// A list's entries that are non-empty texts, in order; else empty.
QStringList _asStringList(const cloud::Value& value);
// A cloud timestamp as milliseconds since the epoch; anything else (a plain number too) 0.
qint64 _asMillis(const cloud::Value& value);

// True for "yyyy-mm-dd" (ASCII digits) naming a day that exists in the proleptic
// Gregorian calendar: 2024-02-29 passes, 2023-02-29 and 2024-04-31 fail.
bool _isValidCalendarDate(const QString& text);

}  // namespace groups
