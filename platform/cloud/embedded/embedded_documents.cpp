#include "platform/cloud/embedded/embedded_documents.h"

#include "platform/cloud/embedded/document_database.h"
#include "platform/cloud/embedded/live_query_result.h"
#include "platform/cloud/embedded/write_application.h"
#include "platform/cloud/listener_delivery.h"
#include "platform/system/clock.h"

#include <QPointer>
#include <QSet>
#include <QtDebug>

namespace cloud {

struct EmbeddedDocuments::ListenerEntry {
    bool active = true;
    bool dirty = false;
    QStringList documentPath;    // a document listen
    std::optional<Query> query;  // a query listen
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
    std::optional<DocumentSnapshot> lastDocument;
    // A query listen's result as last delivered (none before the first delivery), and the
    // ids of its collection's documents written since.
    std::optional<LiveQueryResult> result;
    QSet<QString> changedIds;

    void release()
    {
        active = false;
        onDocument = {};
        onQuery = {};
        onError = {};
    }
};

namespace {

// Server timestamps of local writes that listeners have not yet seen resolved.
struct PendingFields {
    QList<QStringList> paths;
    quint64 commitSerial = 0;
};

}  // namespace

struct EmbeddedDocuments::Listeners {
    using Entry = std::shared_ptr<ListenerEntry>;

    QHash<QString, QList<Entry>> byCollection;
    QHash<QString, QList<Entry>> byDocument;
    QList<Entry> dirty;
    bool flushQueued = false;
    QHash<QString, PendingFields> pending;
    quint64 commitSerial = 0;

    void markDirty(const QList<Entry>& entries)
    {
        for (const Entry& entry : entries) {
            if (entry->active && !entry->dirty) {
                entry->dirty = true;
                dirty.append(entry);
            }
        }
    }

    void markDocumentChanged(const QStringList& documentPath)
    {
        markDirty(byDocument.value(documentPath.join(u'/')));
        const auto queries = byCollection.constFind(documentPath.first(documentPath.size() - 1).join(u'/'));
        if (queries == byCollection.constEnd())
            return;
        for (const Entry& entry : *queries) {
            if (entry->result)
                entry->changedIds.insert(documentPath.last());
        }
        markDirty(*queries);
    }

    void forget(const Entry& entry)
    {
        const QString key = entry->query ? entry->query->collectionPath() : entry->documentPath.join(u'/');
        auto& table = entry->query ? byCollection : byDocument;
        auto found = table.find(key);
        if (found == table.end())
            return;
        found->removeAll(entry);
        if (found->isEmpty())
            table.erase(found);
    }
};

std::unique_ptr<EmbeddedDocuments> EmbeddedDocuments::open(const QString& folder)
{
    return std::unique_ptr<EmbeddedDocuments>(new EmbeddedDocuments(DocumentDatabase::open(folder)));
}

EmbeddedDocuments::EmbeddedDocuments(std::unique_ptr<DocumentDatabase> database)
    : database(std::move(database)), listeners(std::make_unique<Listeners>())
{
}

EmbeddedDocuments::~EmbeddedDocuments()
{
    // Registrations may outlive the store; they must find their listens stopped.
    for (const auto& table : {listeners->byCollection, listeners->byDocument}) {
        for (const auto& entries : table) {
            for (const auto& entry : entries)
                entry->release();
        }
    }
}

void EmbeddedDocuments::requireOwn(const Documents* store) const
{
    if (store != this)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("The reference belongs to another store"));
}

DocumentSnapshot EmbeddedDocuments::snapshotOf(const QStringList& documentPath, bool showPending)
{
    DocumentSnapshot snapshot;
    snapshot.id = documentPath.last();
    snapshot.path = documentPath.join(u'/');
    const ValueMap* fields = database->find(documentPath);
    snapshot.exists = fields != nullptr;
    if (!fields)
        return snapshot;
    snapshot.data = *fields;
    const auto pending = listeners->pending.constFind(snapshot.path);
    if (showPending && pending != listeners->pending.constEnd()) {
        for (const QStringList& names : pending->paths)
            snapshot.data = withNullAt(snapshot.data, names);
        snapshot.hasPendingWrites = true;
    }
    return snapshot;
}

QuerySnapshot EmbeddedDocuments::snapshotOf(const Query& query, bool showPending)
{
    QuerySnapshot snapshot;
    CollectionIndex* collection = database->collection(query.collectionPath());
    if (!collection)
        return snapshot;
    const QStringList base = query.collectionPathSegments();
    for (const QString& id : collection->evaluate(query)) {
        snapshot.docs.append(snapshotOf(base + QStringList{id}, showPending));
        snapshot.hasPendingWrites = snapshot.hasPendingWrites || snapshot.docs.last().hasPendingWrites;
    }
    return snapshot;
}

QCoro::Task<DocumentSnapshot> EmbeddedDocuments::getDocument(DocumentReference document)
{
    requireOwn(document.store());
    co_return snapshotOf(document.pathSegments(), false);
}

QCoro::Task<QuerySnapshot> EmbeddedDocuments::getQuery(Query query)
{
    requireOwn(query.store());
    co_return snapshotOf(query, false);
}

QCoro::Task<void> EmbeddedDocuments::commit(QList<Write> writes)
{
    apply(writes);
    co_return;
}

void EmbeddedDocuments::apply(const QList<Write>& writes)
{
    if (writes.isEmpty())
        return;
    const Timestamp serverTime = Timestamp::fromMilliseconds(platform::clock().nowMSecsSinceEpoch());
    // Every write is checked and computed before anything is stored, so a batch with one
    // bad write changes nothing.
    std::map<QStringList, ValueMap> staged;
    QHash<QString, QList<QStringList>> serverTimestampPaths;
    for (const Write& write : writes) {
        requireOwn(write.document.store());
        const QStringList path = write.document.pathSegments();
        std::optional<ValueMap> existing;
        if (const auto found = staged.find(path); found != staged.end())
            existing = found->second;
        else if (const ValueMap* stored = database->find(path))
            existing = *stored;
        AppliedWrite applied;
        if (write.kind == Write::Kind::Update) {
            if (!existing)
                throw CloudError(CloudError::Kind::NotFound,
                                 QStringLiteral("No document to update: %1").arg(write.document.path()));
            applied = applyUpdate(*existing, write.data, serverTime);
        } else {
            applied = applySet(existing, write.data, write.merge, serverTime);
        }
        staged[path] = applied.fields;
        serverTimestampPaths[write.document.path()] += applied.serverTimestampPaths;
    }
    database->write(staged);

    const quint64 serial = ++listeners->commitSerial;
    for (const auto& [path, fields] : staged) {
        const QList<QStringList>& serverPaths = serverTimestampPaths[path.join(u'/')];
        if (!serverPaths.isEmpty()) {
            PendingFields& pending = listeners->pending[path.join(u'/')];
            pending.paths += serverPaths;
            pending.commitSerial = serial;
        }
        listeners->markDocumentChanged(path);
    }
    scheduleFlush();
}

ListenerRegistration EmbeddedDocuments::listenDocument(const DocumentReference& document,
                                                       DocumentCallback onSnapshot, ErrorCallback onError)
{
    requireOwn(document.store());
    auto entry = std::make_shared<ListenerEntry>();
    entry->documentPath = document.pathSegments();
    entry->onDocument = std::move(onSnapshot);
    entry->onError = std::move(onError);
    listeners->byDocument[document.path()].append(entry);
    return registrationFor(entry);
}

ListenerRegistration EmbeddedDocuments::listenQuery(const Query& query, QueryCallback onSnapshot,
                                                    ErrorCallback onError)
{
    requireOwn(query.store());
    auto entry = std::make_shared<ListenerEntry>();
    entry->query = query;
    entry->onQuery = std::move(onSnapshot);
    entry->onError = std::move(onError);
    listeners->byCollection[query.collectionPath()].append(entry);
    return registrationFor(entry);
}

ListenerRegistration EmbeddedDocuments::registrationFor(const std::shared_ptr<ListenerEntry>& entry)
{
    listeners->markDirty({entry});
    scheduleFlush();
    return ListenerRegistration([store = QPointer<EmbeddedDocuments>(this), weak = std::weak_ptr<ListenerEntry>(entry)] {
        const auto entry = weak.lock();
        if (!entry)
            return;
        entry->release();
        if (store)
            store->listeners->forget(entry);
    });
}

void EmbeddedDocuments::scheduleFlush()
{
    if (std::exchange(listeners->flushQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void EmbeddedDocuments::flush()
{
    listeners->flushQueued = false;
    const quint64 seenSerial = listeners->commitSerial;
    const auto due = std::exchange(listeners->dirty, {});
    for (const auto& entry : due)
        entry->dirty = false;
    for (const auto& entry : due) {
        // Checked per entry: an earlier callback may have removed this listen.
        if (entry->active)
            deliver(*entry);
    }

    // Everything delivered so far showed its server timestamps as pending; what was
    // written before this delivery now shows the resolved times on the next turn.
    QStringList resolved;
    for (auto i = listeners->pending.begin(); i != listeners->pending.end();) {
        if (i->commitSerial <= seenSerial) {
            resolved.append(i.key());
            i = listeners->pending.erase(i);
        } else {
            ++i;
        }
    }
    for (const QString& path : std::as_const(resolved))
        listeners->markDocumentChanged(path.split(u'/'));
    if (!listeners->dirty.isEmpty())
        scheduleFlush();
}

void EmbeddedDocuments::deliver(ListenerEntry& entry)
{
    try {
        if (entry.query) {
            if (updateResult(entry)) {
                const QueryCallback callback = entry.onQuery;
                const QuerySnapshot snapshot = entry.result->snapshot();
                invokeListener(callback, snapshot);
            }
        } else {
            DocumentSnapshot snapshot = snapshotOf(entry.documentPath, true);
            if (entry.lastDocument == snapshot)
                return;
            entry.lastDocument = snapshot;
            const DocumentCallback callback = entry.onDocument;
            invokeListener(callback, snapshot);
        }
    } catch (const CloudError& error) {
        const ErrorCallback callback = entry.onError;
        entry.release();
        invokeListener(callback, error);
    }
}

bool EmbeddedDocuments::updateResult(ListenerEntry& entry)
{
    const Query& query = *entry.query;
    const QStringList base = query.collectionPathSegments();
    const auto evaluate = [&] {
        entry.changedIds.clear();
        if (!entry.result)
            entry.result.emplace(query);
        entry.result->reset(snapshotOf(query, true),
                            [this, &base](const QString& id) { return database->find(base + QStringList{id}); });
    };
    if (!entry.result) {
        evaluate();
        return true;
    }

    bool changed = false;
    const QSet<QString> written = std::exchange(entry.changedIds, {});
    for (const QString& id : written) {
        const QStringList path = base + QStringList{id};
        const auto update = entry.result->update(id, database->find(path), [&] { return snapshotOf(path, true); });
        if (update == LiveQueryResult::Update::NeedsEvaluation) {
            // The result lost an entry, so it differs from the one delivered last.
            evaluate();
            return true;
        }
        changed = changed || update == LiveQueryResult::Update::Changed;
    }
    return changed;
}

}  // namespace cloud
