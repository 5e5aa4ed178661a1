#pragma once

#include "platform/cloud/value.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// The stored form of a document's fields: JSON in which integers and doubles stay
// distinct (1 and 1.0), and every JSON object is tagged, so a map can never be mistaken
// for a timestamp: {"m": {...}} a map, {"ts": [seconds, nanoseconds]} a timestamp,
// {"d": "nan" | "inf" | "-inf"} a double JSON cannot spell.
std::string encodeDocument(const ValueMap& fields);
// The same into `out` (replacing what it held), whose room is kept from one call to the next.
void encodeDocument(const ValueMap& fields, std::string& out);
// Throws a std::exception when the text is not a stored document: also for a time stamp
// outside the store's range or values nested deeper than maxValueDepth, which no write
// can store, so a damaged store is reported instead of crashing its reader.
ValueMap decodeDocument(std::string_view stored);

// Decodes stored documents one after another, as decodeDocument does. The field names the
// documents have in common (a collection's mostly spell the same ones) are made once and
// shared between them, which spares reading a collection most of its allocations.
class DocumentReader {
public:
    ValueMap read(std::string_view stored);
    // The value of one field (the names of its path) of a stored document, read without
    // building the document's other values: what an index needs of a document not read
    // yet. None when a name on the way is missing or not a map. Throws as read() does for
    // damage it meets on the way (the rest of the text is only stepped over).
    std::optional<Value> readField(std::string_view stored, const QStringList& fieldNames);

    using Names = std::array<QString, 256>;

private:
    Names names;
};

// How deep lists and maps may nest in a document (its fields are at depth 1), as in the
// method codec: deeper values are refused when written and when read.
inline constexpr int maxValueDepth = 64;

}  // namespace cloud
