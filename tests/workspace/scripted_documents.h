#pragma once

#include "platform/cloud/documents.h"

#include <memory>

// A document store whose live queries the test drives by hand: it records every listen
// and delivers snapshots or errors only when told. A removed listen can still be
// driven, which is how a store behaves that had already queued an event when the listen
// was removed. Only live queries are supported.
class ScriptedDocuments : public cloud::Documents {
public:
    struct Listen {
        cloud::Query query;
        cloud::QueryCallback onSnapshot;
        cloud::ErrorCallback onError;
        bool removed = false;

        QString filterValue() const { return query.filters().value(0).value.toString(); }
        void deliver(const QList<std::pair<QString, cloud::ValueMap>>& documents) const
        {
            cloud::QuerySnapshot snapshot;
            for (const auto& [id, data] : documents)
                snapshot.docs.append(cloud::DocumentSnapshot{id, query.collectionPath() + '/' + id, true, data});
            onSnapshot(snapshot);
        }
        void fail() const { onError(cloud::CloudError(cloud::CloudError::Kind::Database, QStringLiteral("scripted"))); }
    };

    // The latest listen on `collection` whose first filter is on `field`; null when none.
    std::shared_ptr<Listen> latest(const QString& collection, const QString& field) const
    {
        for (auto listen = listens.crbegin(); listen != listens.crend(); ++listen) {
            const auto& query = (*listen)->query;
            if (query.collectionPath() == collection && query.filters().value(0).fieldPath == field)
                return *listen;
        }
        return nullptr;
    }
    qsizetype listenCount() const { return listens.size(); }

    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference) override { throw unsupported(); }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query) override { throw unsupported(); }
    QCoro::Task<void> commit(QList<cloud::Write>) override { throw unsupported(); }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference&, cloud::DocumentCallback,
                                               cloud::ErrorCallback) override
    {
        throw unsupported();
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query& query, cloud::QueryCallback onSnapshot,
                                            cloud::ErrorCallback onError) override
    {
        auto listen = std::make_shared<Listen>(Listen{query, std::move(onSnapshot), std::move(onError)});
        listens.append(listen);
        return cloud::ListenerRegistration([listen] { listen->removed = true; });
    }

private:
    static cloud::CloudError unsupported()
    {
        return cloud::CloudError(cloud::CloudError::Kind::InvalidArgument, QStringLiteral("not scripted"));
    }

    QList<std::shared_ptr<Listen>> listens;
};
