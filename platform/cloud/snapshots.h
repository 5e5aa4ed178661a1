#pragma once

#include "platform/cloud/shared_sequence.h"
#include "platform/cloud/value.h"

#include <QList>
#include <QString>

namespace cloud {

// One document as read: `exists` is false (and `data` empty) for a missing document.
// `hasPendingWrites` is true while a local write to it still waits for values only the
// server fills in (its server timestamps then read as null).
struct DocumentSnapshot {
    QString id;
    QString path;
    bool exists = false;
    ValueMap data;
    bool hasPendingWrites = false;

    // The value at a dotted field path ("lastMessage.at"); null when absent.
    Value get(const QString& fieldPath) const;
    bool contains(const QString& fieldPath) const;

    friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

}  // namespace cloud

// Results take documents in the middle: moved as bytes, that is one memmove within a block.
Q_DECLARE_TYPEINFO(cloud::DocumentSnapshot, Q_RELOCATABLE_TYPE);

namespace cloud {

// The full result of a query, in query order. Copies share their documents: a live
// result's next snapshot shares all but the few blocks its change touched with this one.
struct QuerySnapshot {
    SharedSequence<DocumentSnapshot> docs;
    // True when any document of the result has pending writes.
    bool hasPendingWrites = false;

    qsizetype size() const { return docs.size(); }
    bool isEmpty() const { return docs.isEmpty(); }
};

}  // namespace cloud
