#pragma once

#include "app/common/snapshot_records.h"
#include "app/groups/group_lesson.h"
#include "platform/cloud/references.h"

#include <QList>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

// What the timetable controllers share: records read live from a query, and the orders
// and look-ups of the lists they hand out.

// Listens to `query` and hands each snapshot on as records in snapshot order, each read
// with Record::fromDoc from its document's id and data.
template <typename Record>
cloud::ListenerRegistration watchRecords(const cloud::Query& query, RecordsCallback<Record> onList,
                                         cloud::ErrorCallback onError)
{
    return watchSnapshotRecords<Record>(
        query, [](const cloud::DocumentSnapshot& document) { return Record::fromDoc(document.id, document.data); },
        std::move(onList), std::move(onError));
}

// The field lesson queries order by.
inline QString lessonOrderField()
{
    return QStringLiteral("scheduledDate");
}

// A lesson query's order and size: newest first, so past the limit the oldest lessons are
// left out, never a random share of every month.
inline cloud::Query newestLessonsFirst(const cloud::Query& lessons)
{
    constexpr int lessonLimit = 300;
    return lessons.orderBy(lessonOrderField(), cloud::Query::Direction::Descending).limit(lessonLimit);
}

// Ordered by name, compared code unit by code unit; equal names keep their order.
template <typename Group>
QList<Group> sortedByName(QList<Group> groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.name < b.name; });
    return groups;
}

// Ordered by sort key as text; equal keys keep their order. Each key is made once, not at
// every comparison (a tutor's calendar sorts hundreds of lessons before it first shows).
inline QList<GroupLesson> sortedBySortKey(const QList<GroupLesson>& lessons)
{
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(lessons.size()));
    for (qsizetype i = 0; i < lessons.size(); ++i)
        keys.emplace_back(lessons[i].sortKey(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<GroupLesson> sorted;
    sorted.reserve(lessons.size());
    for (const auto& [key, at] : keys)
        sorted.append(lessons[at]);
    return sorted;
}

template <typename Record>
std::optional<Record> findById(const QList<Record>& records, const QString& id)
{
    for (const Record& record : records) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}
