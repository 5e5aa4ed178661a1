#pragma once

#include "app/api/http_client.h"
#include "app/chats/chats_controller.h"
#include "platform/cloud/cloud_app.h"
#include "tests/billing/gated_documents.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/foundation/scripted_http_server.h"

#include <QTemporaryDir>
#include <memory>

// The embedded store with switches that make its writes or one-time reads fail as a broken
// database would, or hold one-time reads or writes until their gate opens. References made through it are handed on as the embedded store's own.
class FailingDocuments : public cloud::Documents {
public:
    explicit FailingDocuments(cloud::Documents& inner) : inner(inner) {}

    bool failWrites = false;
    bool failReads = false;
    ReadGate readGate;
    ReadGate writeGate;  // holds writes the same way

    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference document) override
    {
        return inner.getDocument(rebased(document));
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query query) override
    {
        if (readGate.closed)
            co_await qCoro(&readGate, &ReadGate::opened);
        if (failReads)
            throw broken();
        const cloud::Query own = rebased(query);
        cloud::QuerySnapshot result = co_await inner.getQuery(own);
        co_return result;
    }
    QCoro::Task<void> commit(QList<cloud::Write> writes) override
    {
        if (writeGate.closed)
            co_await qCoro(&writeGate, &ReadGate::opened);
        if (failWrites)
            throw broken();
        for (cloud::Write& write : writes)
            write.document = rebased(write.document);
        co_await inner.commit(writes);
    }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference& document,
                                               cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError) override
    {
        return inner.listenDocument(rebased(document), std::move(onSnapshot), std::move(onError));
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query& query, cloud::QueryCallback onSnapshot,
                                            cloud::ErrorCallback onError) override
    {
        return inner.listenQuery(rebased(query), std::move(onSnapshot), std::move(onError));
    }

private:
    cloud::DocumentReference rebased(const cloud::DocumentReference& document) const
    {
        return cloud::DocumentReference(&inner, document.pathSegments());
    }
    cloud::Query rebased(const cloud::Query& query) const
    {
        cloud::Query own = cloud::CollectionReference(&inner, query.collectionPathSegments());
        for (const cloud::Query::Filter& filter : query.filters())
            own = own.where(filter.fieldPath, filter.op, filter.value);
        if (const auto order = query.effectiveOrder())
            own = own.orderBy(order->fieldPath, order->direction);
        if (const auto limit = query.limitCount())
            own = own.limit(*limit);
        return own;
    }
    static cloud::CloudError broken() { return cloud::CloudError(cloud::CloudError::Kind::Database, "scripted"); }
    cloud::Documents& inner;
};

// The default cloud app, embedded in a temporary folder, with a repository over it whose
// HTTP client talks to a loopback server that records the notification calls.
struct ChatsFixture {
    QTemporaryDir folder;
    cloud::CloudApp* app = nullptr;
    ScriptedHttpServer service;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<FailingDocuments> documents;
    std::unique_ptr<ChatsRepository> repository;

    ChatsFixture()
    {
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder.path();
        app = awaitTask(cloud::CloudApp::initializeDefault(options));
        app->embeddedFiles()->setDownloadBase(QUrl(QStringLiteral("http://127.0.0.1:9")));
        http = std::make_unique<HttpClient>(HttpClient::Options{QUrl(service.origin())});
        documents = std::make_unique<FailingDocuments>(app->documents());
        repository = std::make_unique<ChatsRepository>(*http, *documents, app->files(), app->identity());
    }

    cloud::CollectionReference chats() const { return app->documents().collection(QStringLiteral("group_chats")); }

    void putChat(const QString& id, const cloud::ValueMap& data) const { awaitTask(chats().doc(id).set(data)); }
    cloud::ValueMap chat(const QString& id) const { return awaitTask(chats().doc(id).get()).data; }
    QList<cloud::DocumentSnapshot> messagesOf(const QString& id) const
    {
        return awaitTask(chats().doc(id).collection(QStringLiteral("messages")).get()).docs;
    }

    // Signs in a new account and gives its uid.
    QString signIn(const QString& email)
    {
        const QString password = QStringLiteral("secret-1");
        const QString uid = awaitTask(app->embeddedIdentity()->createAccount(email, password, email, true));
        awaitTask(app->identity().signInWithEmailAndPassword(email, password));
        return uid;
    }
    void signOut() const { awaitTask(app->identity().signOut()); }
};
