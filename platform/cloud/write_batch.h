#pragma once

#include "platform/cloud/references.h"

#include <QList>

namespace cloud {

// One write of a commit. For Update the keys of `data` are dotted field paths.
struct Write {
    enum class Kind { Set, Update };
    Kind kind = Kind::Set;
    DocumentReference document;
    ValueMap data;
    bool merge = false;
};

// Writes to several documents that are applied all together or not at all. Nothing is
// checked until `commit`, which fails (applying nothing) when any write is invalid or
// updates a missing document.
class WriteBatch {
public:
    explicit WriteBatch(Documents* store) : documents(store) {}

    WriteBatch& set(const DocumentReference& document, const ValueMap& data, SetOptions options = {});
    WriteBatch& update(const DocumentReference& document, const ValueMap& fields);
    QCoro::Task<void> commit() const;

    const QList<Write>& writes() const { return list; }

private:
    Documents* documents;
    QList<Write> list;
};

}  // namespace cloud
