#pragma once

#include "platform/cloud/references.h"

#include <QList>
#include <algorithm>
#include <functional>

// What the student's and the tutor's payment histories share: records read live from a
// query, and their order.
namespace payments {

template <typename Record>
using PaymentsCallback = std::function<void(const QList<Record>&)>;

// Listens to `query` and hands each snapshot on in snapshot order, each document read with
// Record::fromDoc from its data (payments are not kept by id).
template <typename Record>
cloud::ListenerRegistration watchPaymentRecords(const cloud::Query& query, PaymentsCallback<Record> onList,
                                                cloud::ErrorCallback onError)
{
    return query.snapshots(
        [onList = std::move(onList)](const cloud::QuerySnapshot& snapshot) {
            QList<Record> records;
            records.reserve(snapshot.size());
            for (const cloud::DocumentSnapshot& document : snapshot.docs)
                records.append(Record::fromDoc(document.data));
            onList(records);
        },
        std::move(onError));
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
