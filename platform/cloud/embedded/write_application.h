#pragma once

#include "platform/cloud/timestamp.h"
#include "platform/cloud/value.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace cloud {

// The stored fields a write produces, and the field paths (as names) that the server's
// time filled in.
struct AppliedWrite {
    ValueMap fields;
    QList<QStringList> serverTimestampPaths;
};

// Each throws CloudError(InvalidArgument) for data it cannot store: an empty key, a
// sentinel inside a list, a list directly inside a list, an invalid field path, or two
// update paths of which one contains the other.

// A set: replaces the document, or with `merge` merges into it (nested maps deeply).
AppliedWrite applySet(const std::optional<ValueMap>& existing, const ValueMap& data, bool merge,
                      const Timestamp& serverTime);
// An update of an existing document; keys of `fields` are dotted field paths, and missing
// or non-map maps on the way are created.
AppliedWrite applyUpdate(const ValueMap& existing, const ValueMap& fields, const Timestamp& serverTime);

// The fields with the value at the field path (as names) null, as listeners see a server
// timestamp that the service has not filled in yet; unchanged when the path is missing.
ValueMap withNullAt(ValueMap fields, const QStringList& names);

}  // namespace cloud
