#pragma once

#include "platform/cloud/value.h"

#include <string>

namespace cloud {

// The stored form of a document's fields: JSON in which integers and doubles stay
// distinct (1 and 1.0), and every JSON object is tagged, so a map can never be mistaken
// for a timestamp: {"m": {...}} a map, {"ts": [seconds, nanoseconds]} a timestamp,
// {"d": "nan" | "inf" | "-inf"} a double JSON cannot spell.
std::string encodeDocument(const ValueMap& fields);
// Throws a std::exception when the text is not a stored document.
ValueMap decodeDocument(const std::string& stored);

}  // namespace cloud
