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

// Fills `list`, which nobody else holds and whose place i was copied from `copiedFrom[i]`,
// with the records at `places`, copying only those whose place changed or that were
// `changed` since it was filled. A list that moved along (its first records left, the
// rest one place or two nearer the front) is moved along first.
template <typename Record>
void refillHandedList(QList<Record>& list, const std::vector<const Record*>& copiedFrom,
                      const std::vector<const Record*>& places, const std::vector<const Record*>& changedNow,
                      const std::vector<const Record*>& changedBefore)
{
    // Looking a record up among many changed ones would cost more than copying it.
    constexpr std::size_t fewChanges = 8;
    const bool fewChanged = changedNow.size() + changedBefore.size() <= fewChanges;
    std::size_t moved = 0;
    if (fewChanged && !places.empty()) {
        const std::size_t within = std::min<std::size_t>(3, copiedFrom.size());
        for (std::size_t at = 1; at < within; ++at) {
            if (copiedFrom[at] == places.front()) {
                list.remove(0, qsizetype(at));
                moved = at;
                break;
            }
        }
    }
    list.resize(qsizetype(places.size()));
    const auto unchanged = [&](const Record* record) {
        return std::find(changedNow.cbegin(), changedNow.cend(), record) == changedNow.cend()
            && std::find(changedBefore.cbegin(), changedBefore.cend(), record) == changedBefore.cend();
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::size_t was = i + moved;
        if (fewChanged && was < copiedFrom.size() && copiedFrom[was] == places[i] && unchanged(places[i]))
            continue;
        list[qsizetype(i)] = *places[i];
    }
}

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
        // The lists handed on, in turn, with the records each place was copied from. The one
        // handed on last is most likely still held by whoever listens; the one before it has
        // most likely been let go of by then, and its room takes the next records: a long
        // list is a block that the allocator hands out slowly, often from memory it has not
        // touched yet. Most of its places already hold what they are to hold (a delivery
        // changes a record or two, and a newest-first page moves along by one), and keep it.
        struct Handed {
            QList<Record> list;
            std::vector<const Record*> copiedFrom;
        };
        Handed handed;
        Handed spare;
        // The records read, dropped or made anew by this delivery and by the one before: the
        // spare list was filled before both, so any other record is as it copied it.
        std::vector<const Record*> changedNow;
        std::vector<const Record*> changedBefore;
    };
    // Held apart from the callback, and updated in place: a store may call a copy of the
    // callback, and most snapshots change one document or two.
    auto kept = std::make_shared<Kept>();
    return query.snapshots(
        [read = std::move(read), onList = std::move(onList), kept, arrange = std::move(arrange)](const cloud::QuerySnapshot& snapshot) {
            const quint64 now = ++kept->snapshots;
            std::swap(kept->changedBefore, kept->changedNow);
            kept->changedNow.clear();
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
                    kept->changedNow.push_back(&entry->second.record);
                } else if (!(entry->second.fields == document.data)) {
                    entry->second.fields = document.data;
                    entry->second.record = read(document);
                    kept->changedNow.push_back(&entry->second.record);
                }
                entry->second.snapshot = now;
                current.push_back(entry);
            }
            if (kept->byId.size() > current.size()) {
                // A record made later may take a dropped one's room.
                std::erase_if(kept->byId, [now, &changed = kept->changedNow](const auto& entry) {
                    if (entry.second.snapshot == now)
                        return false;
                    changed.push_back(&entry.second.record);
                    return true;
                });
            }
            std::swap(kept->lastOrder, current);

            std::vector<const Record*>& places = kept->places;
            places.clear();
            places.reserve(kept->lastOrder.size());
            for (const Entry* entry : kept->lastOrder)
                places.push_back(&entry->second.record);
            if (arrange)
                arrange(places);
            typename Kept::Handed refill = std::exchange(kept->spare, {});
            QList<Record>& list = refill.list;
            if (list.isDetached() && list.capacity() >= qsizetype(places.size())) {
                refillHandedList(list, refill.copiedFrom, places, kept->changedNow, kept->changedBefore);
            } else {
                // Copied straight into a list of the right size: appending one by one checks
                // the list's room for every record.
                const auto records =
                    places | std::views::transform([](const Record* record) -> const Record& { return *record; });
                list = QList<Record>(records.begin(), records.end());
            }
            refill.copiedFrom.assign(places.cbegin(), places.cend());
            kept->spare = std::exchange(kept->handed, std::move(refill));
            // A copy of its own: a listener that runs the event loop may meanwhile be handed
            // the next list, which replaces the kept one.
            const QList<Record> handedOn = kept->handed.list;
            onList(handedOn);
        },
        std::move(onError));
}
