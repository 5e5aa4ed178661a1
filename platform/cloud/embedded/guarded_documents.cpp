#include "platform/cloud/embedded/guarded_documents.h"

#include "platform/cloud/embedded/embedded_documents.h"

#include <type_traits>

namespace cloud {

namespace {

// What a listen's callbacks share with its registration: the listen underneath, stopped
// from inside its own callback when the rules refuse a result.
template <typename Snapshot>
struct GuardedListen : std::enable_shared_from_this<GuardedListen<Snapshot>> {
    ListenerRegistration underneath;
    std::function<void(const Snapshot&)> onSnapshot;
    ErrorCallback onError;
    ListenAccess access;
    // Held here for the rules, which hold it only as long as the listen lives.
    std::shared_ptr<const std::function<void()>> groundsChanged;

    explicit GuardedListen(ListenAccess::Check check) : access(std::move(check)) {}

    bool ended() const { return !onError; }

    void refuse(const CloudError& error)
    {
        underneath.remove();
        if (const ErrorCallback callback = std::exchange(onError, {}))
            callback(error);
    }

    // Whether the reader may still have the listen's results; ends the listen when not.
    bool allowed(const QString& uid)
    {
        try {
            access.require(uid);
            return true;
        } catch (const CloudError& refused) {
            refuse(refused);
            return false;
        }
    }
};

// A task that fails with what a check threw: when it is awaited, as the store's own
// failures do, never from the call.
template <typename T>
QCoro::Task<T> failed(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T();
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
    return document.onStore(&store);
}

Query GuardedDocuments::underneath(const Query& query) const
{
    requireOwn(query.store());
    return query.onStore(&store);
}

QCoro::Task<DocumentSnapshot> GuardedDocuments::getDocument(DocumentReference document)
{
    DocumentReference stored;
    try {
        stored = underneath(document);
        rules->checkGet(signedInUid(identity), stored.pathSegments());
    } catch (...) {
        return failed<DocumentSnapshot>(std::current_exception());
    }
    return store.getDocument(std::move(stored));
}

QCoro::Task<QuerySnapshot> GuardedDocuments::getQuery(Query query)
{
    std::optional<Query> stored;
    try {
        stored = underneath(query);
        rules->checkQuery(signedInUid(identity), *stored);
    } catch (...) {
        return failed<QuerySnapshot>(std::current_exception());
    }
    return store.getQuery(std::move(*stored));
}

QCoro::Task<void> GuardedDocuments::commit(QList<Write> writes)
{
    try {
        for (Write& write : writes)
            write.document = underneath(write.document);
        rules->checkCommit(signedInUid(identity), writes);
    } catch (...) {
        return failed<void>(std::current_exception());
    }
    return store.commit(std::move(writes));
}

template <typename Snapshot, typename Start>
ListenerRegistration GuardedDocuments::checkedListen(ListenAccess::Check check,
                                                     std::function<void(const Snapshot&)> onSnapshot,
                                                     ErrorCallback onError, const Start& start)
{
    using Listen = GuardedListen<Snapshot>;
    auto listen = std::make_shared<Listen>(std::move(check));
    listen->onSnapshot = std::move(onSnapshot);
    listen->onError = std::move(onError);
    const std::weak_ptr<Listen> weak = listen;
    // A reader who loses access loses the listen at once, not with a next result that may
    // never come. The rules tell of it from inside the write that took the access away,
    // so the listen is checked again on the event loop's next turn.
    listen->groundsChanged = std::make_shared<const std::function<void()>>([this, weak] {
        const auto changed = weak.lock();
        if (!changed || changed->ended() || !changed->access.needsCheck(signedInUid(identity)))
            return;
        QMetaObject::invokeMethod(
            &store,
            [this, weak] {
                if (const auto listen = weak.lock(); listen && !listen->ended())
                    listen->allowed(signedInUid(identity));
            },
            Qt::QueuedConnection);
    });
    rules->watchGrounds(listen->groundsChanged);
    // The store copies a listen's callback for each result; two plain pointers are copied
    // in place, where anything more is allocated. The listen is there while the store calls
    // it: removing the registration stops the listen underneath first.
    Listen* const raw = listen.get();
    listen->underneath = start(
        [raw, this](const Snapshot& snapshot) {
            // Kept for the call, which may remove the listen's registration.
            const std::shared_ptr<Listen> kept = raw->shared_from_this();
            if (kept->allowed(signedInUid(identity)))
                kept->onSnapshot(snapshot);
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

ListenerRegistration GuardedDocuments::listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                                      ErrorCallback onError)
{
    const DocumentReference stored = underneath(document);
    return checkedListen<DocumentSnapshot>(
        [this, path = stored.pathSegments()](const QString& uid) { return rules->checkListen(uid, path); },
        std::move(onSnapshot), std::move(onError), [&](DocumentCallback onResult, ErrorCallback onFailure) {
            return store.listenDocument(stored, std::move(onResult), std::move(onFailure));
        });
}

ListenerRegistration GuardedDocuments::listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError)
{
    const Query stored = underneath(query);
    return checkedListen<QuerySnapshot>(
        [this, stored](const QString& uid) { return rules->checkListen(uid, stored); }, std::move(onSnapshot),
        std::move(onError), [&](QueryCallback onResult, ErrorCallback onFailure) {
            return store.listenQuery(stored, std::move(onResult), std::move(onFailure));
        });
}

}  // namespace cloud
