#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/references.h"
#include "platform/cloud/value.h"

#include <QHash>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cloud {

// Whether a document's field (nullptr when missing) passes one filter of a query.
bool filterMatches(const Value* field, const Query::Filter& filter);

// The documents of one collection in memory, with the indexes its queries use. A document
// read from the store is kept as its stored text until first used (a start reads whole
// collections, and its first screen shows few of their documents); an index takes the one
// field it needs from that text. Indexes are built the first time a query needs them and
// kept up to date on every change after, so a query reads only candidates instead of
// scanning the collection:
// - per field, value -> ids (equality filters);
// - per field, list element -> ids (array-contains filters);
// - per field, (value, id) in query order (ordered queries, `<` ranges).
class CollectionIndex {
public:
    // Documents given by their fields only.
    CollectionIndex() = default;
    // A stored collection: the store's folder and the collection's path name a damaged
    // document.
    CollectionIndex(QString storeFolder, QString collectionPath);

    bool isEmpty() const { return documents.empty(); }
    // Throws CloudError(Database) when the document's stored text is damaged.
    const ValueMap* find(const QString& id) const;
    void put(const QString& id, const ValueMap& fields);
    // A document as stored, while the collection is read (before any index is built).
    void putStored(const QString& id, std::string stored);

    // Ids of the query's result, in its order, limited.
    QStringList evaluate(const Query& query);
    // Builds the order of the field that queries will order by (kept up to date from then
    // on), ahead of the first such query.
    void prepareOrder(const QString& fieldPath) { orderIndex(fieldPath); }

private:
    // Ids in the order of QString's comparison (by UTF-16 code units), the default order of
    // a query; inline, since every lookup among thousands of documents compares ids.
    struct IdLess {
        bool operator()(const QString& a, const QString& b) const
        {
            return std::u16string_view(reinterpret_cast<const char16_t*>(a.constData()), size_t(a.size()))
                   < std::u16string_view(reinterpret_cast<const char16_t*>(b.constData()), size_t(b.size()));
        }
    };
    struct OrderEntry {
        Value value;
        QString id;
    };
    struct OrderLess {
        bool operator()(const OrderEntry& a, const OrderEntry& b) const;
    };
    using IdSet = std::set<QString, IdLess>;
    using KeyIndex = QHash<QByteArray, IdSet>;
    using OrderIndex = std::set<OrderEntry, OrderLess>;
    // An index of one field, with the field path's names. Kept in maps: a collection has a
    // few indexes, walked on every change.
    template <typename Index>
    struct FieldIndex {
        QStringList names;
        Index index;
    };

    enum class Kind { Equality, Contains };
    KeyIndex& keyIndex(Kind kind, const QString& fieldPath);
    OrderIndex& orderIndex(const QString& fieldPath);
    // Moves the document's entries from what `before` held (none: a new document) to
    // what `after` holds.
    void indexDocument(const QString& id, const ValueMap* before, const ValueMap& after);
    struct PreparedFilter {
        QStringList names;
        Query::Filter filter;
    };
    static bool matches(const ValueMap& fields, const QList<PreparedFilter>& filters);

    QStringList evaluateOrdered(const Query& query, const QList<PreparedFilter>& filters, const Query::Order& order);
    QStringList evaluateByCandidates(const Query& query, const QList<PreparedFilter>& filters,
                                     const IdSet& candidates) const;

    // The documents by id, hashed: a write and a listener's look-up each find a document
    // among thousands in one step. Nodes stay in place and documents are never taken out,
    // so the id order below can point at them.
    struct IdHash {
        size_t operator()(const QString& id) const { return qHash(id, QHashSeed::globalSeed()); }
    };
    // A document's fields, or its stored text until they are first asked for.
    struct Stored {
        mutable ValueMap fields;
        mutable std::string text;
        mutable bool decoded = true;
    };
    using Documents = std::unordered_map<QString, Stored, IdHash>;
    using Document = Documents::value_type;
    const ValueMap& fieldsOf(const Document& document) const;
    // The document's value at the field path, from its stored text if it was not read yet.
    std::optional<Value> fieldOf(const Document& document, const QStringList& names) const;
    CloudError damaged(const QString& id, const std::exception& error) const;
    // Takes the document out of every index whatever it held (its text being damaged).
    void unindex(const QString& id);
    struct DocumentIdLess {
        bool operator()(const Document* a, const Document* b) const { return IdLess()(a->first, b->first); }
    };
    using IdOrder = std::set<const Document*, DocumentIdLess>;
    // The documents in id order, made the first time a query walks them in that order.
    const IdOrder& idOrder();

    QString storeFolder;
    QString collectionPath;
    Documents documents;
    mutable DocumentReader reader;
    std::optional<IdOrder> byId;
    std::map<QString, FieldIndex<KeyIndex>> equality;
    std::map<QString, FieldIndex<KeyIndex>> contains;
    std::map<QString, FieldIndex<OrderIndex>> ordered;
};

}  // namespace cloud
