#pragma once

#include "app/api/http_client.h"
#include "app/chats/chats_controller.h"
#include "platform/cloud/cloud_app.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/foundation/scripted_http_server.h"
#include "tests/support/failing_documents.h"

#include <QTemporaryDir>
#include <memory>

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
