#pragma once

#include "platform/cloud/documents.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>

// Reads wait on it while it is closed; opening it lets them all go on at once.
class ReadGate : public QObject {
    Q_OBJECT

public:
    bool closed = false;
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

// The same reference or query, made by the given store (which accepts only its own): how a
// scripted layer hands what it is asked on to the store behind it.
inline cloud::DocumentReference madeBy(cloud::Documents& store, const cloud::DocumentReference& document)
{
    return cloud::DocumentReference(&store, document.pathSegments());
}
inline cloud::Query madeBy(cloud::Documents& store, const cloud::Query& query)
{
    cloud::Query same = cloud::CollectionReference(&store, query.collectionPathSegments());
    for (const cloud::Query::Filter& filter : query.filters())
        same = same.where(filter.fieldPath, filter.op, filter.value);
    if (const auto order = query.effectiveOrder())
        same = same.orderBy(order->fieldPath, order->direction);
    if (const auto limit = query.limitCount())
        same = same.limit(*limit);
    return same;
}

// The real store behind a layer that scripts what the embedded store cannot do on its
// own: one-time reads that fail or wait until released, and document listens that fail.
class GatedDocuments : public cloud::Documents {
public:
    explicit GatedDocuments(cloud::Documents& inner) : inner(inner) {}

    bool failReads = false;
    bool failDocumentListens = false;

    // One-time reads wait until `release`.
    void hold() { gate.closed = true; }
    void release() { gate.open(); }
    int reads = 0;

    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference document) override
    {
        return inner.getDocument(madeBy(inner, document));
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query query) override
    {
        ++reads;
        if (gate.closed)
            co_await qCoro(&gate, &ReadGate::opened);
        if (failReads)
            throw cloud::CloudError(cloud::CloudError::Kind::Database, QStringLiteral("scripted"));
        co_return co_await inner.getQuery(madeBy(inner, query));
    }
    QCoro::Task<void> commit(QList<cloud::Write>) override
    {
        throw cloud::CloudError(cloud::CloudError::Kind::InvalidArgument, QStringLiteral("write to the inner store"));
    }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference& document, cloud::DocumentCallback onSnapshot,
                                               cloud::ErrorCallback onError) override
    {
        if (!failDocumentListens)
            return inner.listenDocument(madeBy(inner, document), std::move(onSnapshot), std::move(onError));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [onError] { onError(cloud::CloudError(cloud::CloudError::Kind::Database, QStringLiteral("scripted"))); },
            Qt::QueuedConnection);
        return {};
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query& query, cloud::QueryCallback onSnapshot,
                                            cloud::ErrorCallback onError) override
    {
        return inner.listenQuery(madeBy(inner, query), std::move(onSnapshot), std::move(onError));
    }

private:
    cloud::Documents& inner;
    ReadGate gate;
};
