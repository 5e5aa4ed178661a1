#pragma once

#include "platform/cloud/references.h"

#include <QList>
#include <functional>
#include <utility>

// Lists kept live from a query: every snapshot handed on as records in snapshot order.

template <typename Record>
using RecordsCallback = std::function<void(const QList<Record>&)>;

// Listens to `query` and hands each snapshot on as records in snapshot order, each document
// turned into a record by `read`.
template <typename Record, typename Reader>
cloud::ListenerRegistration watchSnapshotRecords(const cloud::Query& query, Reader read, RecordsCallback<Record> onList,
                                                 cloud::ErrorCallback onError)
{
    return query.snapshots(
        [read = std::move(read), onList = std::move(onList)](const cloud::QuerySnapshot& snapshot) {
            QList<Record> records;
            records.reserve(snapshot.size());
            for (const cloud::DocumentSnapshot& document : snapshot.docs)
                records.append(read(document));
            onList(records);
        },
        std::move(onError));
}
