#pragma once

#include "platform/cloud/references.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <utility>

// Lists kept live from a query: every snapshot handed on as records in snapshot order.

template <typename Record>
using RecordsCallback = std::function<void(const QList<Record>&)>;

// Listens to `query` and hands each snapshot on as records in snapshot order, each document
// turned into a record by `read`. A record depends on its document alone, so a document
// whose fields are those read for the snapshot before is not read again: a change to one
// document of a long list reads that one. (A store's snapshots share an unchanged document's
// fields with the snapshot before, which makes most of these comparisons one of pointers.)
template <typename Record, typename Reader>
cloud::ListenerRegistration watchSnapshotRecords(const cloud::Query& query, Reader read, RecordsCallback<Record> onList,
                                                 cloud::ErrorCallback onError)
{
    struct Read {
        cloud::ValueMap fields;
        Record record;
        quint64 snapshot = 0;  // the last that held the document
    };
    struct Kept {
        // By document id: a query reads one collection, where ids are unique.
        QHash<QString, Read> byId;
        quint64 snapshots = 0;
    };
    // Held apart from the callback, and updated in place: a store may call a copy of the
    // callback, and most snapshots change one document or two.
    auto kept = std::make_shared<Kept>();
    return query.snapshots(
        [read = std::move(read), onList = std::move(onList), kept](const cloud::QuerySnapshot& snapshot) {
            const quint64 now = ++kept->snapshots;
            QList<Record> records;
            records.reserve(snapshot.size());
            for (const cloud::DocumentSnapshot& document : snapshot.docs) {
                auto found = kept->byId.find(document.id);
                if (found == kept->byId.end()) {
                    found = kept->byId.insert(document.id, Read{document.data, read(document), now});
                } else {
                    if (!(found->fields == document.data)) {
                        found->fields = document.data;
                        found->record = read(document);
                    }
                    found->snapshot = now;
                }
                records.append(found->record);
            }
            if (kept->byId.size() > snapshot.size())
                kept->byId.removeIf([now](const auto& entry) { return entry.value().snapshot != now; });
            onList(records);
        },
        std::move(onError));
}
