#include "platform/cloud/references.h"

#include "platform/cloud/documents.h"
#include "platform/cloud/paths.h"

#include <cmath>

namespace cloud {

namespace {

void requireStore(const Documents* store)
{
    if (!store)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("The reference belongs to no store"));
}

void validateSegments(const QStringList& segments, bool document)
{
    if (segments.isEmpty() || (segments.size() % 2 == 0) != document)
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("\"%1\" is not a %2 path")
                             .arg(segments.join(u'/'), document ? QStringLiteral("document") : QStringLiteral("collection")));
    for (const QString& segment : segments)
        validatePathSegment(segment);
}

void validateFilterValue(Query::Operator op, const Value& value)
{
    const auto reject = [](const QString& why) { throw CloudError(CloudError::Kind::InvalidArgument, why); };
    if (value.isSentinel())
        reject(QStringLiteral("A query cannot compare with a write sentinel"));
    if (op == Query::Operator::ArrayContains && value.isList())
        reject(QStringLiteral("array-contains takes a single element, not a list"));
    if (op == Query::Operator::LessThan && (value.isNull() || (value.isDouble() && std::isnan(value.toDouble()))))
        reject(QStringLiteral("\"<\" cannot compare with null or NaN"));
}

}  // namespace

DocumentReference::DocumentReference(Documents* store, QStringList path) : documents(store), segments(std::move(path))
{
    validateSegments(segments, true);
}

DocumentReference::DocumentReference(Documents* store, const QStringList& collectionSegments, const QString& id,
                                     Id kind)
    : documents(store)
{
    if (kind == Id::Given)
        validatePathSegment(id);
    segments.reserve(collectionSegments.size() + 1);
    segments.append(collectionSegments);
    segments.append(id);
}

DocumentReference DocumentReference::onStore(Documents* store) const
{
    requireStore(store);
    DocumentReference moved = *this;
    moved.documents = store;
    return moved;
}

CollectionReference DocumentReference::parent() const
{
    return CollectionReference(documents, segments.first(segments.size() - 1));
}

CollectionReference DocumentReference::collection(const QString& name) const
{
    return CollectionReference(documents, segments + QStringList{name});
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const
{
    requireStore(documents);
    return documents->getDocument(*this);
}

QCoro::Task<void> DocumentReference::set(const ValueMap& data, SetOptions options) const
{
    requireStore(documents);
    return documents->commit({Write{Write::Kind::Set, *this, data, options.merge}});
}

QCoro::Task<void> DocumentReference::update(const ValueMap& fields) const
{
    requireStore(documents);
    return documents->commit({Write{Write::Kind::Update, *this, fields, false}});
}

ListenerRegistration DocumentReference::snapshots(DocumentCallback onSnapshot, ErrorCallback onError) const
{
    requireStore(documents);
    return documents->listenDocument(*this, std::move(onSnapshot), std::move(onError));
}

Query::Query(Documents* store, QStringList segments) : documents(store), collectionSegments(std::move(segments))
{
    validateSegments(collectionSegments, false);
}

Query Query::where(const QString& fieldPath, Operator op, const Value& value) const
{
    splitFieldPath(fieldPath);
    validateFilterValue(op, value);
    Query next = *this;
    next.filterList.append(Filter{fieldPath, op, value});
    for (const Filter& filter : next.filterList) {
        if (filter.op == Operator::LessThan && filter.fieldPath != fieldPath && op == Operator::LessThan)
            throw CloudError(CloudError::Kind::InvalidArgument,
                             QStringLiteral("\"<\" filters must all be on the same field"));
    }
    if (op == Operator::LessThan && order && order->fieldPath != fieldPath)
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("A query with \"<\" on \"%1\" must be ordered by it").arg(fieldPath));
    return next;
}

Query Query::whereEqualTo(const QString& fieldPath, const Value& value) const
{
    return where(fieldPath, Operator::Equal, value);
}

Query Query::whereArrayContains(const QString& fieldPath, const Value& value) const
{
    return where(fieldPath, Operator::ArrayContains, value);
}

Query Query::whereLessThan(const QString& fieldPath, const Value& value) const
{
    return where(fieldPath, Operator::LessThan, value);
}

Query Query::orderBy(const QString& fieldPath, Direction direction) const
{
    splitFieldPath(fieldPath);
    if (order)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("A query takes one order only"));
    for (const Filter& filter : filterList) {
        if (filter.op == Operator::LessThan && filter.fieldPath != fieldPath)
            throw CloudError(CloudError::Kind::InvalidArgument,
                             QStringLiteral("A query with \"<\" on \"%1\" must be ordered by it").arg(filter.fieldPath));
    }
    Query next = *this;
    next.order = Order{fieldPath, direction};
    return next;
}

Query Query::limit(int count) const
{
    if (count < 1)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("A limit must be at least 1"));
    Query next = *this;
    next.maximum = count;
    return next;
}

Query Query::onStore(Documents* store) const
{
    requireStore(store);
    Query moved = *this;
    moved.documents = store;
    return moved;
}

std::optional<Query::Order> Query::effectiveOrder() const
{
    if (order)
        return order;
    for (const Filter& filter : filterList) {
        if (filter.op == Operator::LessThan)
            return Order{filter.fieldPath, Direction::Ascending};
    }
    return std::nullopt;
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    requireStore(documents);
    return documents->getQuery(*this);
}

ListenerRegistration Query::snapshots(QueryCallback onSnapshot, ErrorCallback onError) const
{
    requireStore(documents);
    return documents->listenQuery(*this, std::move(onSnapshot), std::move(onError));
}

CollectionReference::CollectionReference(Documents* store, QStringList segments) : Query(store, std::move(segments)) {}

DocumentReference CollectionReference::doc(const QString& id) const
{
    return DocumentReference(store(), collectionPathSegments(), id, DocumentReference::Id::Given);
}

DocumentReference CollectionReference::doc() const
{
    return DocumentReference(store(), collectionPathSegments(), autoId(), DocumentReference::Id::Generated);
}

QCoro::Task<DocumentReference> CollectionReference::add(ValueMap data) const
{
    const DocumentReference created = doc();
    co_await created.set(data);
    co_return created;
}

}  // namespace cloud
