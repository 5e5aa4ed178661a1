#pragma once

#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/collection_preload.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace cloud {

class DocumentDatabase;
struct DocumentKey;

// The document store of the embedded default: in-process, single-threaded, persisted in
// leveldb under <folder>/documents. Writes are applied at once (server timestamps take
// platform::clock()'s time); live listens see a local write first with its server
// timestamps as null and `hasPendingWrites`, then with the times on a later turn of the
// event loop.
class EmbeddedDocuments : public QObject, public Documents {
    Q_OBJECT
public:
    // Throws CloudError(Database) naming the folder when the database cannot be opened
    // (corrupt, locked by another process, not writable).
    static std::unique_ptr<EmbeddedDocuments> open(const QString& folder);
    ~EmbeddedDocuments() override;

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> getQuery(Query query) override;
    QCoro::Task<void> commit(QList<Write> writes) override;
    ListenerRegistration listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                        ErrorCallback onError) override;
    ListenerRegistration listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError) override;

    // A document's stored fields (none when it does not exist) and a query's result as they
    // are now, for checks that must look at the store and then act on it in one step.
    std::optional<ValueMap> storedFields(const QStringList& documentPath);
    QuerySnapshot storedResult(const Query& query);

    // Tells `written` of every document a commit stores (by its whole path), for as long
    // as it is held elsewhere: from inside the commit, before any listener hears of it, for
    // those who keep what they read of the store and must drop it the moment it changes.
    // (A plain function, not a signal: it is called with every document written.)
    using WriteWatcher = std::function<void(const QString& path)>;
    void watchWrites(std::weak_ptr<const WriteWatcher> written);

    // Reads the collections into memory on a thread of their own (see
    // DocumentDatabase::preload): a start names those its first screens query.
    void preload(const QList<CollectionPreload>& collections);

protected:
    bool event(QEvent* event) override;

private:
    explicit EmbeddedDocuments(std::unique_ptr<DocumentDatabase> database);

    struct ListenerEntry;
    struct Listeners;

    void requireOwn(const Documents* store) const;
    DocumentSnapshot snapshotOf(const DocumentKey& document, bool showPending);
    // The same from the document's stored fields (nullptr when it does not exist).
    DocumentSnapshot snapshotOf(const DocumentKey& document, const ValueMap* fields, bool showPending);
    QuerySnapshot snapshotOf(const Query& query, bool showPending);
    void apply(const QList<Write>& writes);
    ListenerRegistration registrationFor(const std::shared_ptr<ListenerEntry>& entry);
    void scheduleFlush();
    void flush();
    void deliver(ListenerEntry& entry);
    // Brings a query listen's result up to date; true when it changed.
    bool updateResult(ListenerEntry& entry);

    std::unique_ptr<DocumentDatabase> database;
    std::unique_ptr<Listeners> listeners;
    std::vector<std::weak_ptr<const WriteWatcher>> writeWatchers;
    // Room for storedFields() to spell out a collection's path in.
    QString collectionPathText;
};

}  // namespace cloud
