#include "platform/cloud/embedded/collection_index.h"

#include "platform/cloud/embedded/value_order.h"
#include "platform/cloud/paths.h"

namespace cloud {

bool filterMatches(const Value* field, const Query::Filter& filter)
{
    if (!field)
        return false;
    // Equal values have equal keys: a value the filter names as it is (a member's uid among
    // a chat's members) is found without building a key for each value looked at. Keys
    // decide the rest (1 and 1.0 are equal).
    switch (filter.op) {
    case Query::Operator::Equal:
        return *field == filter.value || equalityKey(*field) == equalityKey(filter.value);
    case Query::Operator::ArrayContains: {
        if (!field->isList())
            return false;
        const ValueList& elements = field->listRef();
        if (elements.contains(filter.value))
            return true;
        const QByteArray wanted = equalityKey(filter.value);
        return std::any_of(elements.cbegin(), elements.cend(),
                           [&](const Value& element) { return equalityKey(element) == wanted; });
    }
    case Query::Operator::LessThan:
        return sameOrderKind(*field, filter.value) && compareValues(*field, filter.value) < 0;
    }
    return false;
}

bool CollectionIndex::OrderLess::operator()(const OrderEntry& a, const OrderEntry& b) const
{
    if (const int c = compareValues(a.value, b.value))
        return c < 0;
    return IdLess()(a.id, b.id);
}

CollectionIndex::CollectionIndex(QString storeFolder, QString collectionPath)
    : storeFolder(std::move(storeFolder)), collectionPath(std::move(collectionPath))
{
}

CloudError CollectionIndex::damaged(const QString& id, const std::exception& error) const
{
    return CloudError(CloudError::Kind::Database, QStringLiteral("The document store in %1 is corrupt: \"%2/%3\": %4")
                                                      .arg(storeFolder, collectionPath, id, QString::fromUtf8(error.what())));
}

const ValueMap& CollectionIndex::fieldsOf(const Document& document) const
{
    const Stored& stored = document.second;
    if (!stored.decoded) {
        try {
            stored.fields = reader.read(stored.text);
        } catch (const std::exception& error) {
            throw damaged(document.first, error);
        }
        stored.decoded = true;
        std::string().swap(stored.text);
    }
    return stored.fields;
}

std::optional<Value> CollectionIndex::fieldOf(const Document& document, const QStringList& names) const
{
    if (document.second.decoded) {
        const Value* field = findField(document.second.fields, names);
        return field ? std::optional<Value>(*field) : std::nullopt;
    }
    try {
        return reader.readField(document.second.text, names);
    } catch (const std::exception& error) {
        throw damaged(document.first, error);
    }
}

const ValueMap* CollectionIndex::find(const QString& id) const
{
    const auto found = documents.find(id);
    return found == documents.end() ? nullptr : &fieldsOf(*found);
}

void CollectionIndex::putStored(const QString& id, std::string stored)
{
    Q_ASSERT(equality.empty() && contains.empty() && ordered.empty() && !byId);
    documents.insert_or_assign(id, Stored{{}, std::move(stored), false});
}

void CollectionIndex::put(const QString& id, const ValueMap& fields)
{
    const auto [place, added] = documents.try_emplace(id, Stored{fields, {}, true});
    if (added) {
        if (byId)
            byId->insert(&*place);
        indexDocument(place->first, nullptr, fields);
        return;
    }
    // Only the indexes need what the document held: one not read yet is read for them, if
    // there are any. A write never fails here (it is already on disk): a document whose
    // stored text is damaged leaves the indexes whatever it held, and the new fields go in
    // as new.
    std::optional<ValueMap> before;
    if (place->second.decoded || !equality.empty() || !contains.empty() || !ordered.empty()) {
        try {
            before = fieldsOf(*place);
        } catch (const CloudError&) {
            unindex(id);
        }
    }
    place->second = Stored{fields, {}, true};
    indexDocument(place->first, before ? &*before : nullptr, fields);
}

void CollectionIndex::unindex(const QString& id)
{
    for (auto* indexes : {&equality, &contains}) {
        for (auto& [path, field] : *indexes) {
            for (IdSet& ids : field.index)
                ids.erase(id);
        }
    }
    for (auto& [path, field] : ordered)
        std::erase_if(field.index, [&id](const OrderEntry& entry) { return entry.id == id; });
}

const CollectionIndex::IdOrder& CollectionIndex::idOrder()
{
    if (!byId) {
        byId.emplace();
        for (const Document& document : documents)
            byId->insert(&document);
    }
    return *byId;
}

void CollectionIndex::indexDocument(const QString& id, const ValueMap* before, const ValueMap& after)
{
    // Each index is walked for the field's old value and its new one. Most writes leave
    // most indexed fields as they were (a chat's members when a message arrives): equal
    // values have equal keys and the same place in an order, so their entries stand.
    const auto change = [&](const QStringList& names, const auto& remove, const auto& add) {
        const Value* old = before ? findField(*before, names) : nullptr;
        const Value* now = findField(after, names);
        if (old && now && *old == *now)
            return;
        if (old)
            remove(*old);
        if (now)
            add(*now);
    };
    for (auto& [path, field] : equality) {
        change(
            field.names, [&](const Value& value) { field.index[equalityKey(value)].erase(id); },
            [&](const Value& value) { field.index[equalityKey(value)].insert(id); });
    }
    for (auto& [path, field] : contains) {
        const auto each = [&field](const Value& value, const auto& update) {
            if (value.isList()) {
                for (const Value& element : value.listRef())
                    update(field.index[equalityKey(element)]);
            }
        };
        change(
            field.names, [&](const Value& value) { each(value, [&id](IdSet& ids) { ids.erase(id); }); },
            [&](const Value& value) { each(value, [&id](IdSet& ids) { ids.insert(id); }); });
    }
    for (auto& [path, field] : ordered) {
        // Documents mostly arrive in their field's order (a message's time), so the end is
        // tried first: one comparison instead of a walk down the tree.
        change(
            field.names, [&](const Value& value) { field.index.erase(OrderEntry{value, id}); },
            [&](const Value& value) { field.index.insert(field.index.end(), OrderEntry{value, id}); });
    }
}

CollectionIndex::KeyIndex& CollectionIndex::keyIndex(Kind kind, const QString& fieldPath)
{
    auto& indexes = kind == Kind::Equality ? equality : contains;
    if (const auto found = indexes.find(fieldPath); found != indexes.end())
        return found->second.index;
    const QStringList names = splitFieldPath(fieldPath);
    // Built apart and kept only once whole: a damaged document stops the building.
    KeyIndex index;
    for (const Document& document : documents) {
        const std::optional<Value> field = fieldOf(document, names);
        if (!field)
            continue;
        if (kind == Kind::Equality) {
            index[equalityKey(*field)].insert(document.first);
        } else if (field->isList()) {
            for (const Value& element : field->listRef())
                index[equalityKey(element)].insert(document.first);
        }
    }
    return indexes.emplace(fieldPath, FieldIndex<KeyIndex>{names, std::move(index)}).first->second.index;
}

CollectionIndex::OrderIndex& CollectionIndex::orderIndex(const QString& fieldPath)
{
    if (const auto found = ordered.find(fieldPath); found != ordered.end())
        return found->second.index;
    const QStringList names = splitFieldPath(fieldPath);
    // Built apart and kept only once whole: a damaged document stops the building.
    OrderIndex index;
    for (const Document& document : documents) {
        if (std::optional<Value> field = fieldOf(document, names))
            index.insert(OrderEntry{std::move(*field), document.first});
    }
    return ordered.emplace(fieldPath, FieldIndex<OrderIndex>{names, std::move(index)}).first->second.index;
}

bool CollectionIndex::matches(const ValueMap& fields, const QList<PreparedFilter>& filters)
{
    return std::all_of(filters.cbegin(), filters.cend(), [&](const PreparedFilter& prepared) {
        return filterMatches(findField(fields, prepared.names), prepared.filter);
    });
}

QStringList CollectionIndex::evaluate(const Query& query)
{
    QList<PreparedFilter> filters;
    for (const Query::Filter& filter : query.filters())
        filters.append(PreparedFilter{splitFieldPath(filter.fieldPath), filter});
    if (const auto order = query.effectiveOrder())
        return evaluateOrdered(query, filters, *order);

    // The narrowest index of an equality or array-contains filter gives the candidates.
    const IdSet* narrowest = nullptr;
    static const IdSet none;
    for (const Query::Filter& filter : query.filters()) {
        if (filter.op == Query::Operator::LessThan)
            continue;
        const KeyIndex& index = keyIndex(filter.op == Query::Operator::Equal ? Kind::Equality : Kind::Contains,
                                         filter.fieldPath);
        const auto found = index.constFind(equalityKey(filter.value));
        const IdSet* candidates = found == index.constEnd() ? &none : &found.value();
        if (!narrowest || candidates->size() < narrowest->size())
            narrowest = candidates;
    }
    if (narrowest)
        return evaluateByCandidates(query, filters, *narrowest);

    QStringList ids;
    const int limit = query.limitCount().value_or(-1);
    for (const Document* document : idOrder()) {
        if (ids.size() == limit)
            break;
        if (matches(fieldsOf(*document), filters))
            ids.append(document->first);
    }
    return ids;
}

QStringList CollectionIndex::evaluateByCandidates(const Query& query, const QList<PreparedFilter>& filters,
                                                  const IdSet& candidates) const
{
    QStringList ids;
    const int limit = query.limitCount().value_or(-1);
    for (const QString& id : candidates) {
        if (ids.size() == limit)
            break;
        if (matches(*find(id), filters))
            ids.append(id);
    }
    return ids;
}

QStringList CollectionIndex::evaluateOrdered(const Query& query, const QList<PreparedFilter>& filters,
                                             const Query::Order& order)
{
    const auto& index = orderIndex(order.fieldPath);
    // A `<` filter on the ordered field bounds the walk: below the bound in ascending
    // order, or starting just under it in descending order.
    std::optional<Value> upperBound;
    for (const Query::Filter& filter : query.filters()) {
        if (filter.op == Query::Operator::LessThan
            && (!upperBound || compareValues(filter.value, *upperBound) < 0))
            upperBound = filter.value;
    }

    QStringList ids;
    const int limit = query.limitCount().value_or(-1);
    const auto take = [&](const OrderEntry& entry) {
        if (matches(*find(entry.id), filters))
            ids.append(entry.id);
        return ids.size() != limit;
    };
    if (order.direction == Query::Direction::Ascending) {
        for (const OrderEntry& entry : index) {
            if (upperBound && compareValues(entry.value, *upperBound) >= 0)
                break;
            if (!take(entry))
                break;
        }
    } else {
        auto end = upperBound ? index.lower_bound(OrderEntry{*upperBound, QString()}) : index.end();
        for (auto i = std::make_reverse_iterator(end); i != index.rend(); ++i) {
            if (!take(*i))
                break;
        }
    }
    return ids;
}

}  // namespace cloud
