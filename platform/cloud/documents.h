#pragma once

// The cloud document database as the repositories see it.
//
// Opening the embedded store (platform/cloud/embedded/embedded_documents.h):
//     std::unique_ptr<cloud::EmbeddedDocuments> store =
//         cloud::EmbeddedDocuments::open(platform::Settings::instance().dataDir());
// It keeps its database in the "documents" subfolder of the folder it is given and throws
// cloud::CloudError (kind Database, the message naming that folder) when the database is
// corrupt or locked by another process. It lives on, and must be used from, the thread
// of the Qt event loop.
//
// Use:
//     auto users = store->collection("users");
//     cloud::DocumentSnapshot profile = co_await users.doc(uid).get();
//     const cloud::ValueMap stamp{{"createdAt", cloud::Value::serverTimestamp()}};  // built outside the co_await
//     co_await users.doc(uid).set(stamp, {.merge = true});
//     auto registration = store->collection("groups")
//         .whereArrayContains("enrolledUids", uid).limit(50)
//         .snapshots([](const cloud::QuerySnapshot& s) { ... }, [](const cloud::CloudError& e) { ... });
//
// Asynchronous operations fail by throwing CloudError from the awaited task. Listen
// callbacks are always called later from the event loop, never from inside the call that
// caused them; the first snapshot follows the listen itself.

#include "platform/cloud/references.h"
#include "platform/cloud/write_batch.h"

namespace cloud {

class Documents {
public:
    virtual ~Documents() = default;

    // Throws CloudError(InvalidArgument) for an invalid name.
    CollectionReference collection(const QString& name);
    WriteBatch batch() { return WriteBatch(this); }

    // The operations the references and batches forward to. Arguments are taken by value
    // because an implementation may suspend before it has read them.
    virtual QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) = 0;
    virtual QCoro::Task<QuerySnapshot> getQuery(Query query) = 0;
    virtual QCoro::Task<void> commit(QList<Write> writes) = 0;
    virtual ListenerRegistration listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                                ErrorCallback onError) = 0;
    virtual ListenerRegistration listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError) = 0;
};

}  // namespace cloud
