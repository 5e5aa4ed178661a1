#pragma once

#include "platform/cloud/references.h"
#include "platform/cloud/snapshots.h"

#include <QHash>
#include <QtCore/qxpfunctional.h>
#include <functional>

namespace cloud {

// A live query's current result, kept up to date one document at a time. A write changes
// one document, and so the result by at most one entry: the entry is found, moved,
// replaced, added or dropped in place (a binary search in the query's order) instead of
// re-running the query and comparing the whole result.
class LiveQueryResult {
public:
    enum class Update {
        Unchanged,
        Changed,
        // A full result lost an entry, or one of its entries moved to its end: some
        // document beyond the limit may now belong in it, which only the query's indexes
        // can tell. The caller evaluates the query again.
        NeedsEvaluation,
    };

    explicit LiveQueryResult(const Query& query);

    const QuerySnapshot& snapshot() const { return current; }

    // The whole result, from an evaluation of the query. `storedFields` gives a document's
    // stored fields by id (its position in the order comes from them, not from what the
    // listener sees while a server timestamp is pending).
    void reset(QuerySnapshot result, const std::function<const ValueMap*(const QString&)>& storedFields);

    // One document changed: `stored` is what is stored now (nullptr when gone), `seen`
    // makes the snapshot listeners get of it.
    Update update(const QString& id, const ValueMap* stored, qxp::function_ref<DocumentSnapshot()> seen);

private:
    struct Filter {
        QStringList names;
        Query::Filter filter;
    };

    // `orderField` is the fields' value of the ordered field (nullptr when missing or
    // unordered), found once by the caller.
    const Value* orderField(const ValueMap& fields) const;
    bool matches(const ValueMap& fields, const Value* orderField) const;
    Value orderKey(const ValueMap& fields) const;
    bool before(const Value& key, const QString& id, qsizetype index) const;
    qsizetype position(const Value& key, const QString& id) const;
    void erase(qsizetype index);
    void insert(qsizetype index, const Value& key, DocumentSnapshot document);
    void replace(qsizetype index, DocumentSnapshot document);

    QList<Filter> filters;
    std::optional<Query::Order> order;
    QStringList orderNames;
    std::optional<int> limit;

    QuerySnapshot current;
    // The order key each entry was placed by (the id alone orders queries without an order).
    SharedSequence<Value> keys;
    QHash<QString, Value> keyOf;
    qsizetype pendingDocuments = 0;
};

}  // namespace cloud
