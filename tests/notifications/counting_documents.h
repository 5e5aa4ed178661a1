#pragma once

#include "platform/cloud/embedded/embedded_documents.h"

#include <QTemporaryDir>
#include <memory>

// The embedded document store behind a front that counts the commits reaching it and can
// be told to refuse them, so tests see writes that leave no trace in the data (a second
// read mark) and failures the real store would not give on demand. References made
// through the front are re-aimed at the store; only top-level collections are needed.
class CountingDocuments : public cloud::Documents {
public:
    CountingDocuments() : store(cloud::EmbeddedDocuments::open(folder.path())) {}

    cloud::EmbeddedDocuments& inner() const { return *store; }
    int commits = 0;
    bool refuseCommits = false;

    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference document) override
    {
        return store->getDocument(aimed(document));
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query query) override { return store->getQuery(aimed(query)); }
    QCoro::Task<void> commit(QList<cloud::Write> writes) override
    {
        ++commits;
        if (refuseCommits)
            throw cloud::CloudError(cloud::CloudError::Kind::Database, QStringLiteral("refused"));
        for (cloud::Write& write : writes)
            write.document = aimed(write.document);
        return store->commit(writes);
    }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference& document,
                                               cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError) override
    {
        return store->listenDocument(aimed(document), std::move(onSnapshot), std::move(onError));
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query& query, cloud::QueryCallback onSnapshot,
                                            cloud::ErrorCallback onError) override
    {
        return store->listenQuery(aimed(query), std::move(onSnapshot), std::move(onError));
    }

private:
    cloud::DocumentReference aimed(const cloud::DocumentReference& document) const
    {
        return cloud::DocumentReference(store.get(), document.pathSegments());
    }
    cloud::Query aimed(const cloud::Query& query) const
    {
        cloud::Query copy = store->collection(query.collectionPath());
        for (const cloud::Query::Filter& filter : query.filters())
            copy = copy.where(filter.fieldPath, filter.op, filter.value);
        if (const auto order = query.effectiveOrder())
            copy = copy.orderBy(order->fieldPath, order->direction);
        if (const auto limit = query.limitCount())
            copy = copy.limit(*limit);
        return copy;
    }

    QTemporaryDir folder;
    std::unique_ptr<cloud::EmbeddedDocuments> store;
};
