#pragma once

#include "platform/cloud/documents.h"
#include "tests/billing/gated_documents.h"

#include <QCoro/QCoroSignal>
#include <optional>

// The embedded store with switches that make its writes or one-time reads fail as a broken
// database would (all writes, or those after a number of them, as a program killed at that
// point would leave the store), make its writes land but fail as a service that went away
// before it answered would, or hold one-time reads or writes until their gate opens. References made
// through it are handed on as the embedded store's own.
class FailingDocuments : public cloud::Documents {
public:
    explicit FailingDocuments(cloud::Documents& inner) : inner(inner) {}

    bool failWrites = false;
    // Writes that succeed before failWrites sets itself; none: no such count.
    std::optional<int> writesBeforeFailure;
    bool loseAnswers = false;
    bool failReads = false;
    ReadGate readGate;
    ReadGate writeGate;  // holds writes the same way

    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference document) override
    {
        return inner.getDocument(madeBy(inner, document));
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query query) override
    {
        if (readGate.closed)
            co_await qCoro(&readGate, &ReadGate::opened);
        if (failReads)
            throw broken();
        const cloud::Query own = madeBy(inner, query);
        cloud::QuerySnapshot result = co_await inner.getQuery(own);
        co_return result;
    }
    QCoro::Task<void> commit(QList<cloud::Write> writes) override
    {
        if (writeGate.closed)
            co_await qCoro(&writeGate, &ReadGate::opened);
        if (writesBeforeFailure && (*writesBeforeFailure)-- == 0) {
            writesBeforeFailure.reset();
            failWrites = true;
        }
        if (failWrites)
            throw broken();
        for (cloud::Write& write : writes)
            write.document = madeBy(inner, write.document);
        co_await inner.commit(writes);
        if (loseAnswers)
            throw broken();
    }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference& document,
                                               cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError) override
    {
        return inner.listenDocument(madeBy(inner, document), std::move(onSnapshot), std::move(onError));
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query& query, cloud::QueryCallback onSnapshot,
                                            cloud::ErrorCallback onError) override
    {
        return inner.listenQuery(madeBy(inner, query), std::move(onSnapshot), std::move(onError));
    }

private:
    static cloud::CloudError broken() { return cloud::CloudError(cloud::CloudError::Kind::Database, "scripted"); }
    cloud::Documents& inner;
};
