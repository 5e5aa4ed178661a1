#include "platform/cloud/embedded/guarded_documents.h"

#include "platform/cloud/embedded/embedded_documents.h"

namespace cloud {

namespace {

// What a listen's callbacks share with its registration: the listen underneath, stopped
// from inside its own callback when the rules refuse a result.
struct GuardedListen {
    ListenerRegistration underneath;
    ErrorCallback onError;

    void refuse(const CloudError& error)
    {
        underneath.remove();
        if (const ErrorCallback callback = std::exchange(onError, {}))
            callback(error);
    }
};

// A listen started by `start` whose every result is first checked by `check` (which throws
// AccessDenied when the reader may not have it).
template <typename Snapshot, typename Start>
ListenerRegistration checkedListen(std::function<void()> check, std::function<void(const Snapshot&)> onSnapshot,
                                   ErrorCallback onError, const Start& start)
{
    auto listen = std::make_shared<GuardedListen>();
    listen->onError = std::move(onError);
    const std::weak_ptr<GuardedListen> weak = listen;
    listen->underneath = start(
        [weak, check = std::move(check), onSnapshot = std::move(onSnapshot)](const Snapshot& snapshot) {
            try {
                check();
            } catch (const AccessDenied& denied) {
                if (const auto stopped = weak.lock())
                    stopped->refuse(denied);
                return;
            }
            onSnapshot(snapshot);
        },
        [weak](const CloudError& error) {
            if (const auto failed = weak.lock())
                failed->refuse(error);
        });
    return ListenerRegistration([listen] {
        listen->underneath.remove();
        listen->onError = {};
    });
}

}  // namespace

QString signedInUid(const Identity& identity)
{
    const UserPtr user = identity.currentUser();
    return user ? user->uid() : QString();
}

GuardedDocuments::GuardedDocuments(EmbeddedDocuments& store, std::shared_ptr<AccessRules> rules,
                                   const Identity& identity)
    : store(store), rules(std::move(rules)), identity(identity)
{
}

void GuardedDocuments::requireOwn(const Documents* documents) const
{
    if (documents != this)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("The reference belongs to another store"));
}

DocumentReference GuardedDocuments::underneath(const DocumentReference& document) const
{
    requireOwn(document.store());
    return DocumentReference(&store, document.pathSegments());
}

Query GuardedDocuments::underneath(const Query& query) const
{
    requireOwn(query.store());
    return query.onStore(&store);
}

QCoro::Task<DocumentSnapshot> GuardedDocuments::getDocument(DocumentReference document)
{
    const DocumentReference stored = underneath(document);
    rules->checkGet(signedInUid(identity), stored.pathSegments());
    co_return co_await store.getDocument(stored);
}

QCoro::Task<QuerySnapshot> GuardedDocuments::getQuery(Query query)
{
    const Query stored = underneath(query);
    rules->checkQuery(signedInUid(identity), stored);
    co_return co_await store.getQuery(stored);
}

QCoro::Task<void> GuardedDocuments::commit(QList<Write> writes)
{
    for (Write& write : writes)
        write.document = underneath(write.document);
    rules->checkCommit(signedInUid(identity), writes);
    co_await store.commit(writes);
}

ListenerRegistration GuardedDocuments::listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                                      ErrorCallback onError)
{
    const DocumentReference stored = underneath(document);
    return checkedListen<DocumentSnapshot>(
        [this, path = stored.pathSegments()] { rules->checkGet(signedInUid(identity), path); }, std::move(onSnapshot),
        std::move(onError), [&](DocumentCallback onResult, ErrorCallback onFailure) {
            return store.listenDocument(stored, std::move(onResult), std::move(onFailure));
        });
}

ListenerRegistration GuardedDocuments::listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError)
{
    const Query stored = underneath(query);
    return checkedListen<QuerySnapshot>(
        [this, stored] { rules->checkQuery(signedInUid(identity), stored); }, std::move(onSnapshot), std::move(onError),
        [&](QueryCallback onResult, ErrorCallback onFailure) {
            return store.listenQuery(stored, std::move(onResult), std::move(onFailure));
        });
}

}  // namespace cloud
