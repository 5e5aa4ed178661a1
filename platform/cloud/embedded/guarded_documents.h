#pragma once

#include "platform/cloud/access_rules.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/identity.h"

#include <memory>

namespace cloud {

class EmbeddedDocuments;

// The uid of the identity's signed-in user; empty when nobody is signed in.
QString signedInUid(const Identity& identity);

// The embedded store as the program's signed-in user reaches it: every read, query, listen
// and commit is checked by the access rules as the same request from another program
// would be, so nothing passes in process that the service would refuse. References made
// here point at this object; the store underneath is reached only through it. A listen is
// checked at its first result and again whenever its reader or what the rules granted it
// on changes, and ends with AccessDenied as soon as its caller may no longer read it (a
// listen's failures arrive through its error callback, never from the call that started
// it).
class GuardedDocuments : public Documents {
public:
    GuardedDocuments(EmbeddedDocuments& store, std::shared_ptr<AccessRules> rules, const Identity& identity);

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> getQuery(Query query) override;
    QCoro::Task<void> commit(QList<Write> writes) override;
    ListenerRegistration listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                        ErrorCallback onError) override;
    ListenerRegistration listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError) override;

private:
    // The same reference, query or write on the store underneath.
    DocumentReference underneath(const DocumentReference& document) const;
    Query underneath(const Query& query) const;
    void requireOwn(const Documents* store) const;
    // A listen started by `start` whose results reach `onSnapshot` only while `check`
    // allows the signed-in user to have them.
    template <typename Snapshot, typename Start>
    ListenerRegistration checkedListen(ListenAccess::Check check, std::function<void(const Snapshot&)> onSnapshot,
                                       ErrorCallback onError, const Start& start);

    EmbeddedDocuments& store;
    std::shared_ptr<AccessRules> rules;
    const Identity& identity;
};

}  // namespace cloud
