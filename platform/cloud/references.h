#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/listener_registration.h"
#include "platform/cloud/snapshots.h"
#include "platform/cloud/value.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

namespace cloud {

class Documents;
class CollectionReference;

using DocumentCallback = std::function<void(const DocumentSnapshot&)>;
using QueryCallback = std::function<void(const QuerySnapshot&)>;
// Called at most once; the listen delivers nothing after it.
using ErrorCallback = std::function<void(const CloudError&)>;

struct SetOptions {
    // Merge the given keys (nested maps deeply) into the stored document instead of
    // replacing it; a missing document is created.
    bool merge = false;
};

// A document by its path (collection/id[/collection/id...]). Constructing one with an
// invalid segment throws CloudError(InvalidArgument). Cheap to copy; it points at the
// store that made it, which must outlive it.
class DocumentReference {
public:
    DocumentReference() = default;
    DocumentReference(Documents* store, QStringList segments);

    QString id() const { return segments.isEmpty() ? QString() : segments.last(); }
    QString path() const { return segments.join(u'/'); }
    QStringList pathSegments() const { return segments; }
    CollectionReference parent() const;
    CollectionReference collection(const QString& name) const;
    Documents* store() const { return documents; }
    // The same document on another store (the one a guard stands in front of), without
    // checking its path again.
    DocumentReference onStore(Documents* store) const;

    QCoro::Task<DocumentSnapshot> get() const;
    QCoro::Task<void> set(const ValueMap& data, SetOptions options = {}) const;
    // Keys are dotted field paths; fails with NotFound when the document is missing.
    QCoro::Task<void> update(const ValueMap& fields) const;
    ListenerRegistration snapshots(DocumentCallback onSnapshot, ErrorCallback onError) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b)
    {
        return a.documents == b.documents && a.segments == b.segments;
    }

private:
    friend class CollectionReference;
    // A document of a collection whose own path is already valid: only the id is checked,
    // unless it is one the store generated.
    enum class Id { Given, Generated };
    DocumentReference(Documents* store, const QStringList& collectionSegments, const QString& id, Id kind);

    Documents* documents = nullptr;
    QStringList segments;
};

// A read of one collection: filters, at most one order and a limit. Without an order the
// result is in document-id order; with one, documents lacking the ordered field are left
// out and ties go by document id in the same direction. The limit applies after ordering.
class Query {
public:
    enum class Operator { Equal, ArrayContains, LessThan };
    enum class Direction { Ascending, Descending };

    struct Filter {
        QString fieldPath;
        Operator op;
        Value value;
    };
    struct Order {
        QString fieldPath;
        Direction direction;
    };

    // Each throws CloudError(InvalidArgument) on a bad field path or value, a second
    // order, an order on another field than a `<` filter, or a limit below 1.
    Query where(const QString& fieldPath, Operator op, const Value& value) const;
    Query whereEqualTo(const QString& fieldPath, const Value& value) const;
    Query whereArrayContains(const QString& fieldPath, const Value& value) const;
    Query whereLessThan(const QString& fieldPath, const Value& value) const;
    Query orderBy(const QString& fieldPath, Direction direction = Direction::Ascending) const;
    Query limit(int count) const;

    QString collectionPath() const { return collectionSegments.join(u'/'); }
    QStringList collectionPathSegments() const { return collectionSegments; }
    const QList<Filter>& filters() const { return filterList; }
    // The order asked for, else the field of a `<` filter (ascending), else none.
    std::optional<Order> effectiveOrder() const;
    std::optional<int> limitCount() const { return maximum; }
    Documents* store() const { return documents; }
    // The same query on another store (the one a guard stands in front of).
    Query onStore(Documents* store) const;

    QCoro::Task<QuerySnapshot> get() const;
    ListenerRegistration snapshots(QueryCallback onSnapshot, ErrorCallback onError) const;

protected:
    Query(Documents* store, QStringList collectionSegments);

private:
    Documents* documents = nullptr;
    QStringList collectionSegments;
    QList<Filter> filterList;
    std::optional<Order> order;
    std::optional<int> maximum;
};

// A collection or sub-collection (e.g. group_chats/{id}/messages); a query of all of it.
class CollectionReference : public Query {
public:
    CollectionReference(Documents* store, QStringList segments);

    QString id() const { return collectionPathSegments().last(); }
    QString path() const { return collectionPath(); }
    DocumentReference doc(const QString& id) const;
    // A reference with a new generated id; nothing is written.
    DocumentReference doc() const;
    // Writes `data` as a new document with a generated id.
    QCoro::Task<DocumentReference> add(ValueMap data) const;
};

}  // namespace cloud
