#include "platform/cloud/embedded/embedded_documents.h"

#include "platform/cloud/embedded/document_database.h"
#include "platform/cloud/embedded/live_query_result.h"
#include "platform/cloud/embedded/write_application.h"
#include "platform/cloud/listener_delivery.h"
#include "platform/system/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>
#include <QtDebug>

namespace cloud {

struct EmbeddedDocuments::ListenerEntry {
    bool active = true;
    bool dirty = false;
    std::optional<DocumentKey> document;  // a document listen
    std::optional<Query> query;           // a query listen
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
    std::optional<DocumentSnapshot> lastDocument;
    // A query listen's result as last delivered (none before the first delivery), and its
    // collection's documents written since.
    std::optional<LiveQueryResult> result;
    QList<DocumentKey> written;

    void release()
    {
        active = false;
        onDocument = {};
        onQuery = {};
        onError = {};
    }
};

namespace {

std::optional<ValueMap> optionalCopy(const ValueMap* fields)
{
    return fields ? std::optional<ValueMap>(*fields) : std::nullopt;
}

// Server timestamps of local writes that listeners have not yet seen resolved.
struct PendingFields {
    DocumentKey document;
    QList<QStringList> paths;
    quint64 commitSerial = 0;
};

}  // namespace

struct EmbeddedDocuments::Listeners {
    using Entry = std::shared_ptr<ListenerEntry>;

    // By collection path and by document path; looked up by a write's own key (a view of
    // its path), so marking them makes no string.
    using Table = std::map<QString, QList<Entry>, std::less<>>;
    Table byCollection;
    Table byDocument;
    QList<Entry> dirty;
    bool flushQueued = false;
    std::map<QString, PendingFields> pending;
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

    void markDocumentChanged(const DocumentKey& document)
    {
        if (const auto watchers = byDocument.find(document.path); watchers != byDocument.end())
            markDirty(watchers->second);
        const auto queries = byCollection.find(document.collection());
        if (queries == byCollection.end())
            return;
        for (const Entry& entry : queries->second) {
            // A listen stopped by an error keeps its place until it is removed: it must
            // not gather the writes it will never deliver.
            if (entry->active && entry->result)
                entry->written.append(document);
        }
        markDirty(queries->second);
    }

    void forget(const Entry& entry)
    {
        const QString key = entry->query ? entry->query->collectionPath() : entry->document->path;
        auto& table = entry->query ? byCollection : byDocument;
        auto found = table.find(key);
        if (found == table.end())
            return;
        found->second.removeAll(entry);
        if (found->second.isEmpty())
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
    for (const Listeners::Table* table : {&listeners->byCollection, &listeners->byDocument}) {
        for (const auto& [path, entries] : *table) {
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

DocumentSnapshot EmbeddedDocuments::snapshotOf(const DocumentKey& document, bool showPending)
{
    return snapshotOf(document, database->find(document), showPending);
}

DocumentSnapshot EmbeddedDocuments::snapshotOf(const DocumentKey& document, const ValueMap* fields, bool showPending)
{
    DocumentSnapshot snapshot;
    snapshot.id = document.id();
    snapshot.path = document.path;
    snapshot.exists = fields != nullptr;
    if (!fields)
        return snapshot;
    snapshot.data = *fields;
    const auto pending = showPending ? listeners->pending.find(snapshot.path) : listeners->pending.end();
    if (pending != listeners->pending.end()) {
        for (const QStringList& names : pending->second.paths)
            snapshot.data = withNullAt(std::move(snapshot.data), names);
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
        snapshot.docs.append(snapshotOf(DocumentKey(base + QStringList{id}), showPending));
        snapshot.hasPendingWrites = snapshot.hasPendingWrites || snapshot.docs.last().hasPendingWrites;
    }
    return snapshot;
}

QCoro::Task<DocumentSnapshot> EmbeddedDocuments::getDocument(DocumentReference document)
{
    requireOwn(document.store());
    co_return snapshotOf(DocumentKey(document.pathSegments()), false);
}

QCoro::Task<QuerySnapshot> EmbeddedDocuments::getQuery(Query query)
{
    requireOwn(query.store());
    co_return snapshotOf(query, false);
}

std::optional<ValueMap> EmbeddedDocuments::storedFields(const QStringList& documentPath)
{
    // Checks ask this with every write: the collection's path is spelled out into kept room.
    const qsizetype segments = documentPath.size() - 1;
    qsizetype size = qMax(segments - 1, qsizetype(0));
    for (qsizetype i = 0; i < segments; ++i)
        size += documentPath[i].size();
    collectionPathText.resize(size);
    QChar* out = collectionPathText.data();
    for (qsizetype i = 0; i < segments; ++i) {
        if (i > 0)
            *out++ = u'/';
        out = std::copy(documentPath[i].cbegin(), documentPath[i].cend(), out);
    }
    return optionalCopy(database->find(collectionPathText, documentPath.last()));
}

void EmbeddedDocuments::preload(const QList<CollectionPreload>& collections)
{
    database->preload(collections);
}

QuerySnapshot EmbeddedDocuments::storedResult(const Query& query)
{
    return snapshotOf(query, false);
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
    // bad write changes nothing. The documents are kept in path order, one entry each, with
    // the server timestamps each got (in the same place of `serverTimestampPaths`).
    // Kept on the stack for a commit of one document, the common case.
    QVarLengthArray<DocumentWrite, 1> staged;
    QVarLengthArray<QList<QStringList>, 1> serverTimestampPaths;
    for (const Write& write : writes) {
        requireOwn(write.document.store());
        DocumentKey key(write.document.pathSegments());
        const auto place = std::lower_bound(staged.cbegin(), staged.cend(), key.segments,
                                            [](const DocumentWrite& a, const QStringList& b) { return a.key.segments < b; });
        const qsizetype at = place - staged.cbegin();
        const bool again = place != staged.cend() && place->key.segments == key.segments;
        // A plain set replaces whatever is there, so only an update or a merge reads it.
        std::optional<ValueMap> existing;
        if (again)
            existing = staged[at].fields;
        else if (write.kind == Write::Kind::Update || write.merge)
            existing = optionalCopy(database->find(key));
        AppliedWrite applied;
        if (write.kind == Write::Kind::Update) {
            if (!existing)
                throw CloudError(CloudError::Kind::NotFound,
                                 QStringLiteral("No document to update: %1").arg(write.document.path()));
            applied = applyUpdate(*existing, write.data, serverTime);
        } else {
            applied = applySet(existing, write.data, write.merge, serverTime);
        }
        if (again) {
            staged[at].fields = std::move(applied.fields);
            serverTimestampPaths[at] += applied.serverTimestampPaths;
        } else {
            staged.append(DocumentWrite{std::move(key), std::move(applied.fields)});
            std::rotate(staged.begin() + at, staged.end() - 1, staged.end());
            serverTimestampPaths.append(std::move(applied.serverTimestampPaths));
            std::rotate(serverTimestampPaths.begin() + at, serverTimestampPaths.end() - 1, serverTimestampPaths.end());
        }
    }
    database->write(std::span<const DocumentWrite>(staged.constData(), size_t(staged.size())));

    const quint64 serial = ++listeners->commitSerial;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const DocumentKey& key = staged[i].key;
        if (!serverTimestampPaths[i].isEmpty()) {
            PendingFields& pending = listeners->pending[key.path];
            pending.document = key;
            pending.paths += serverTimestampPaths[i];
            pending.commitSerial = serial;
        }
        listeners->markDocumentChanged(key);
        // By index: a watcher may start another meanwhile.
        for (std::size_t w = 0; w < writeWatchers.size(); ++w) {
            if (const auto written = writeWatchers[w].lock())
                (*written)(key.path);
        }
    }
    scheduleFlush();
}

void EmbeddedDocuments::watchWrites(std::weak_ptr<const WriteWatcher> written)
{
    std::erase_if(writeWatchers, [](const auto& watcher) { return watcher.expired(); });
    writeWatchers.push_back(std::move(written));
}

ListenerRegistration EmbeddedDocuments::listenDocument(const DocumentReference& document,
                                                       DocumentCallback onSnapshot, ErrorCallback onError)
{
    requireOwn(document.store());
    auto entry = std::make_shared<ListenerEntry>();
    entry->document.emplace(document.pathSegments());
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

namespace {

// Posted to deliver what the writes since the last delivery changed: a plain event, the
// least the event loop can carry (every write posts one when none is waiting).
const QEvent::Type flushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void EmbeddedDocuments::scheduleFlush()
{
    if (std::exchange(listeners->flushQueued, true))
        return;
    QCoreApplication::postEvent(this, new QEvent(flushEvent));
}

bool EmbeddedDocuments::event(QEvent* event)
{
    if (event->type() != flushEvent)
        return QObject::event(event);
    flush();
    return true;
}

void EmbeddedDocuments::flush()
{
    listeners->flushQueued = false;
    const quint64 seenSerial = listeners->commitSerial;
    QList<Listeners::Entry> due;
    due.swap(listeners->dirty);
    for (const auto& entry : std::as_const(due))
        entry->dirty = false;
    for (const auto& entry : std::as_const(due)) {
        // Checked per entry: an earlier callback may have removed this listen.
        if (entry->active)
            deliver(*entry);
    }
    // The list's room goes back for the next write's listeners, unless a callback
    // started a new one.
    if (listeners->dirty.isEmpty()) {
        due.clear();
        listeners->dirty.swap(due);
    }

    // Everything delivered so far showed its server timestamps as pending; what was
    // written before this delivery now shows the resolved times on the next turn.
    QList<DocumentKey> resolved;
    for (auto i = listeners->pending.begin(); i != listeners->pending.end();) {
        if (i->second.commitSerial <= seenSerial) {
            resolved.append(std::move(i->second.document));
            i = listeners->pending.erase(i);
        } else {
            ++i;
        }
    }
    for (const DocumentKey& document : std::as_const(resolved))
        listeners->markDocumentChanged(document);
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
            DocumentSnapshot snapshot = snapshotOf(*entry.document, true);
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
    // The documents written since the last delivery are handled here; the list keeps its
    // room for the writes before the next one (nothing here calls out, so nothing adds to
    // it meanwhile).
    QList<DocumentKey>& written = entry.written;
    const auto handled = qScopeGuard([&written] { written.clear(); });
    const auto evaluate = [&] {
        if (!entry.result)
            entry.result.emplace(query);
        const QStringList base = query.collectionPathSegments();
        entry.result->reset(snapshotOf(query, true), [this, &base](const QString& id) {
            return database->find(DocumentKey(base + QStringList{id}));
        });
    };
    if (!entry.result) {
        evaluate();
        return true;
    }

    // Each document once, however often it was written since the last delivery.
    if (written.size() > 1) {
        const auto byPath = [](const DocumentKey& a, const DocumentKey& b) { return a.path < b.path; };
        const auto samePath = [](const DocumentKey& a, const DocumentKey& b) { return a.path == b.path; };
        std::sort(written.begin(), written.end(), byPath);
        written.erase(std::unique(written.begin(), written.end(), samePath), written.end());
    }
    bool changed = false;
    for (const DocumentKey& document : std::as_const(written)) {
        const ValueMap* stored = database->find(document);
        const auto update = entry.result->update(document.id(), stored, [&] { return snapshotOf(document, stored, true); });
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
