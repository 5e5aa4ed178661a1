#pragma once

#include "localservice/documents_grpc/documents_grpc_server.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/grpc/grpc_documents.h"
#include "platform/system/clock.h"
#include "tests/cloud/documents/await_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <memory>

namespace test_support {

// Turns the event loop until `done` holds. The limit only stops a broken test from hanging;
// the network answers long before it.
template <typename Predicate>
bool waitUntil(Predicate done)
{
    QDeadlineTimer limit(60'000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The embedded engine served over loopback gRPC, with a signed-in account whose identity
// token the client sends, and a client of it. Time stands still unless a test moves it.
struct GrpcFixture {
    QTemporaryDir folder;
    platform::ManualClock clock{QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC)};
    std::unique_ptr<cloud::EmbeddedIdentity> identity;
    std::unique_ptr<cloud::EmbeddedDocuments> engine;
    std::unique_ptr<localservice::DocumentsGrpcServer> server;
    cloud::UserPtr user;
    // What the client sends: the user's token unless a test replaces it.
    std::function<QString()> tokenOverride;
    localservice::DocumentsGrpcServer::Options serverOptions;

    GrpcFixture()
    {
        platform::setClock(&clock);
        cloud::EmbeddedIdentity::Options options;
        options.passwordIterations = 1000;
        options.useKeychain = false;
        identity = await(cloud::EmbeddedIdentity::open(folder.path(), options));
        engine = cloud::EmbeddedDocuments::open(folder.path());
        await(identity->createAccount(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1"),
                                      QStringLiteral("Ana"), true));
        user = await(identity->signInWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
        startServer();
    }

    ~GrpcFixture()
    {
        server.reset();
        platform::setClock(nullptr);
    }

    void startServer(const QString& address = QStringLiteral("127.0.0.1:0"))
    {
        localservice::DocumentsGrpcServer::Options options = serverOptions;
        options.projectId = cloud::localProjectId;
        options.listenAddress = address;
        options.verifyToken = [this](const QString& token) { return identity->verifiedIdToken(token); };
        server = localservice::DocumentsGrpcServer::start(*engine, options);
    }

    static QCoro::Task<QString> tokenOf(GrpcFixture* fixture)
    {
        if (fixture->tokenOverride)
            co_return fixture->tokenOverride();
        co_return co_await fixture->user->getIdToken(false);
    }

    // A client of the server as it answers now, signed in as the fixture's user.
    cloud::GrpcDocuments::Options clientOptions(const QString& projectId = cloud::localProjectId)
    {
        cloud::GrpcDocuments::Options options;
        options.address = server->address();
        options.projectId = projectId;
        options.idToken = [this] { return tokenOf(this); };
        return options;
    }

    std::unique_ptr<cloud::GrpcDocuments> client(const QString& projectId = cloud::localProjectId)
    {
        return std::make_unique<cloud::GrpcDocuments>(clientOptions(projectId));
    }
};

// What a test object of the gRPC client holds: a fresh fixture and a client of it for each
// test function (start() from init(), stop() from cleanup()). The client goes first, so
// that it never waits on a service that is already gone.
struct GrpcClientCase {
    std::unique_ptr<GrpcFixture> fixture;
    std::unique_ptr<cloud::GrpcDocuments> client;

    void start()
    {
        fixture = std::make_unique<GrpcFixture>();
        client = fixture->client();
    }
    void stop()
    {
        client.reset();
        fixture.reset();
    }
    // The service again on a new port with the fixture's (changed) server options, and a
    // client of it.
    void restartServer()
    {
        client.reset();
        fixture->server.reset();
        fixture->startServer();
        client = fixture->client();
    }
};

}  // namespace test_support
