#pragma once

#include "app/common/snapshot_records.h"
#include "platform/cloud/references.h"

#include <QList>
#include <algorithm>

// What the student's and the tutor's payment histories share: records read live from a
// query, and their order.
namespace payments {

// Listens to `query` and hands each snapshot on in snapshot order, each document read with
// Record::fromDoc from its data (payments are not kept by id).
template <typename Record>
cloud::ListenerRegistration watchPaymentRecords(const cloud::Query& query, RecordsCallback<Record> onList,
                                                cloud::ErrorCallback onError)
{
    return watchSnapshotRecords<Record>(
        query, [](const cloud::DocumentSnapshot& document) { return Record::fromDoc(document.data); },
        std::move(onList), std::move(onError));
}

// Newest `createdAt` first; equal times keep their order.
template <typename Record>
QList<Record> newestFirst(QList<Record> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.createdAt > b.createdAt; });
    return records;
}

}  // namespace payments
