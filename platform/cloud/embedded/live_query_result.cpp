#include "platform/cloud/embedded/live_query_result.h"

#include "platform/cloud/embedded/collection_index.h"
#include "platform/cloud/embedded/value_order.h"
#include "platform/cloud/paths.h"

namespace cloud {

LiveQueryResult::LiveQueryResult(const Query& query)
    : order(query.effectiveOrder()), limit(query.limitCount())
{
    for (const Query::Filter& filter : query.filters())
        filters.append(Filter{splitFieldPath(filter.fieldPath), filter});
    if (order)
        orderNames = splitFieldPath(order->fieldPath);
}

const Value* LiveQueryResult::orderField(const ValueMap& fields) const
{
    return order ? findField(fields, orderNames) : nullptr;
}

bool LiveQueryResult::matches(const ValueMap& fields, const Value* orderField) const
{
    // Documents missing the ordered field are not part of an ordered result.
    if (order && !orderField)
        return false;
    return std::all_of(filters.cbegin(), filters.cend(), [&](const Filter& prepared) {
        return filterMatches(findField(fields, prepared.names), prepared.filter);
    });
}

Value LiveQueryResult::orderKey(const ValueMap& fields) const
{
    const Value* field = orderField(fields);
    return field ? *field : Value();
}

bool LiveQueryResult::before(const Value& key, const QString& id, qsizetype index) const
{
    // The order the query's indexes walk: by value, then by id; both reversed when
    // descending.
    int c = order ? compareValues(key, keys.at(index)) : 0;
    if (c == 0)
        c = QString::compare(id, current.docs.at(index).id);
    return order && order->direction == Query::Direction::Descending ? c > 0 : c < 0;
}

qsizetype LiveQueryResult::position(const Value& key, const QString& id) const
{
    // Documents mostly arrive in the query's order (a new message goes first into the
    // newest messages, last into the oldest), so both ends are tried before a search.
    const qsizetype size = current.docs.size();
    if (size == 0 || before(key, id, 0))
        return 0;
    if (!before(key, id, size - 1))
        return size;
    qsizetype low = 1;
    qsizetype high = size - 1;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (before(key, id, middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void LiveQueryResult::erase(qsizetype index)
{
    if (current.docs[index].hasPendingWrites)
        --pendingDocuments;
    keyOf.remove(current.docs[index].id);
    current.docs.removeAt(index);
    keys.removeAt(index);
}

void LiveQueryResult::insert(qsizetype index, const Value& key, DocumentSnapshot document)
{
    if (document.hasPendingWrites)
        ++pendingDocuments;
    keyOf.insert(document.id, key);
    keys.insert(index, key);
    current.docs.insert(index, std::move(document));
}

void LiveQueryResult::replace(qsizetype index, DocumentSnapshot document)
{
    pendingDocuments += int(document.hasPendingWrites) - int(current.docs[index].hasPendingWrites);
    current.docs.replace(index, std::move(document));
}

void LiveQueryResult::reset(QuerySnapshot result, const std::function<const ValueMap*(const QString&)>& storedFields)
{
    current = std::move(result);
    keys.clear();
    keyOf.clear();
    pendingDocuments = 0;
    for (const DocumentSnapshot& document : std::as_const(current.docs)) {
        const ValueMap* stored = storedFields(document.id);
        const Value key = stored ? orderKey(*stored) : Value();
        keys.append(key);
        keyOf.insert(document.id, key);
        if (document.hasPendingWrites)
            ++pendingDocuments;
    }
    current.hasPendingWrites = pendingDocuments > 0;
}

LiveQueryResult::Update LiveQueryResult::update(const QString& id, const ValueMap* stored,
                                                qxp::function_ref<DocumentSnapshot()> seen)
{
    const qsizetype sizeBefore = current.docs.size();
    std::optional<qsizetype> was;
    if (const auto held = keyOf.constFind(id); held != keyOf.constEnd()) {
        // The entry sits just before the first position past its own key and id.
        const qsizetype after = position(*held, id);
        Q_ASSERT(after > 0 && current.docs[after - 1].id == id);
        was = after - 1;
    }
    const Value* field = stored ? orderField(*stored) : nullptr;
    const bool wanted = stored && matches(*stored, field);
    if (!was && !wanted)
        return Update::Unchanged;

    std::optional<DocumentSnapshot> document;
    if (wanted) {
        const Value key = field ? *field : Value();
        document = seen();
        const bool samePlace = was && compareValues(key, keys[*was]) == 0;
        if (samePlace && *document == current.docs[*was])
            return Update::Unchanged;
        if (samePlace) {
            // Its key and id place it where it is (a server time settling, a field the
            // query does not order by): replaced there.
            replace(*was, std::move(*document));
            current.hasPendingWrites = pendingDocuments > 0;
            return Update::Changed;
        }
        if (was)
            erase(*was);
        const qsizetype at = position(key, id);
        // An entry of a full result that moves to its end may now rank below documents
        // beyond the limit.
        if (was && limit && sizeBefore == *limit && at == current.docs.size())
            return Update::NeedsEvaluation;
        if (!limit || at < *limit) {
            insert(at, key, std::move(*document));
            if (limit && current.docs.size() > *limit)
                erase(current.docs.size() - 1);
        }
    } else {
        erase(*was);
    }
    current.hasPendingWrites = pendingDocuments > 0;
    if (limit && sizeBefore == *limit && current.docs.size() < sizeBefore)
        return Update::NeedsEvaluation;
    return Update::Changed;
}

}  // namespace cloud
