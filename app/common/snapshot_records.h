#pragma once

#include "platform/cloud/references.h"

#include <QList>
#include <algorithm>
#include <functional>
#include <memory>
#include <ranges>
#include <unordered_map>
#include <utility>
#include <vector>

// Lists kept live from a query: every snapshot handed on as records in snapshot order.

template <typename Record>
using RecordsCallback = std::function<void(const QList<Record>&)>;

// Puts a live list's records in the order it is handed on in (a newest-first query shown
// oldest first, chats by their last message). It moves places, not records: a record is
// copied once, into the list handed on, whatever the order.
template <typename Record>
using RecordsArrangement = std::function<void(std::vector<const Record*>&)>;

// Listens to `query` and hands each snapshot on as records in snapshot order (or as
// `arrange` puts them), each document turned into a record by `read`. A record depends on its document
// alone, so a document whose fields are those read for the snapshot before is not read
// again: a change to one document of a long list reads that one. (A store's snapshots share
// an unchanged document's fields with the snapshot before, which makes most of these
// comparisons one of pointers.)
template <typename Record, typename Reader>
cloud::ListenerRegistration watchSnapshotRecords(const cloud::Query& query, Reader read, RecordsCallback<Record> onList,
                                                 cloud::ErrorCallback onError,
                                                 RecordsArrangement<Record> arrange = {})
{
    struct Read {
        cloud::ValueMap fields;
        Record record;
        quint64 snapshot = 0;  // the last that held the document
    };
    using Entry = std::pair<const QString, Read>;
    struct Kept {
        // By document id: a query reads one collection, where ids are unique. An entry keeps
        // its address while others come and go.
        std::unordered_map<QString, Read> byId;
        // The last snapshot's documents in its order. Most snapshots keep that order, give
        // or take a document at one place, so a document is looked for there first.
        std::vector<Entry*> lastOrder;
        quint64 snapshots = 0;
        // Room kept from snapshot to snapshot for the next order and for the places handed
        // to `arrange`, so that a delivery allocates only the list it hands on.
        std::vector<Entry*> nextOrder;
        std::vector<const Record*> places;
        // The lists handed on, in turn. The one handed on last is most likely still held by
        // whoever listens; the one before it has most likely been let go of by then, and its
        // room takes the next records: a long list is a block that the allocator hands out
        // slowly, often from memory it has not touched yet.
        QList<Record> handed;
        QList<Record> spare;
    };
    // Held apart from the callback, and updated in place: a store may call a copy of the
    // callback, and most snapshots change one document or two.
    auto kept = std::make_shared<Kept>();
    return query.snapshots(
        [read = std::move(read), onList = std::move(onList), kept, arrange = std::move(arrange)](const cloud::QuerySnapshot& snapshot) {
            const quint64 now = ++kept->snapshots;
            const std::vector<Entry*>& last = kept->lastOrder;
            std::size_t next = 0;  // where the last order goes on
            const auto find = [&](const QString& id) -> Entry* {
                // Its place in the last order, or the one after (the document there left).
                for (std::size_t at = next; at < std::min(next + 2, last.size()); ++at) {
                    if (last[at]->first == id) {
                        next = at + 1;
                        return last[at];
                    }
                }
                const auto found = kept->byId.find(id);
                return found == kept->byId.end() ? nullptr : &*found;
            };
            std::vector<Entry*>& current = kept->nextOrder;
            current.clear();
            current.reserve(std::size_t(snapshot.size()));
            for (const cloud::DocumentSnapshot& document : snapshot.docs) {
                Entry* entry = find(document.id);
                if (!entry) {
                    entry = &*kept->byId.try_emplace(document.id, Read{document.data, read(document), now}).first;
                } else if (!(entry->second.fields == document.data)) {
                    entry->second.fields = document.data;
                    entry->second.record = read(document);
                }
                entry->second.snapshot = now;
                current.push_back(entry);
            }
            if (kept->byId.size() > current.size())
                std::erase_if(kept->byId, [now](const auto& entry) { return entry.second.snapshot != now; });
            std::swap(kept->lastOrder, current);

            std::vector<const Record*>& places = kept->places;
            places.clear();
            places.reserve(kept->lastOrder.size());
            for (const Entry* entry : kept->lastOrder)
                places.push_back(&entry->second.record);
            if (arrange)
                arrange(places);
            // Copied straight into a list of the right size: appending one by one checks
            // the list's room for every record.
            const auto records = places | std::views::transform([](const Record* record) -> const Record& { return *record; });
            QList<Record> list = std::exchange(kept->spare, {});
            if (list.isDetached() && list.capacity() >= qsizetype(places.size())) {
                list.resize(qsizetype(places.size()));
                std::copy(records.begin(), records.end(), list.begin());
            } else {
                list = QList<Record>(records.begin(), records.end());
            }
            kept->spare = std::exchange(kept->handed, std::move(list));
            // A copy of its own: a listener that runs the event loop may meanwhile be handed
            // the next list, which replaces the kept one.
            const QList<Record> handedOn = kept->handed;
            onList(handedOn);
        },
        std::move(onError));
}
