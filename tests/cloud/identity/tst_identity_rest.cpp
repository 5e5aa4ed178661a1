#include "platform/cloud/network/network_identity.h"
#include "tests/cloud/identity/auth_failure.h"
#include "tests/cloud/identity/identity_emulator.h"
#include "tests/foundation/scripted_http_server.h"
#include "tests/localservice/service_fixture.h"

#include <QtTest>

using cloud::AuthError;
using cloud::NetworkIdentity;
using cloud::network::IdentityEndpoint;
using cloud::network::IdentityRestClient;

namespace {

const QString localService = QStringLiteral("local service");
const QString emulator = QStringLiteral("emulator");
const QString knownEmail = QStringLiteral("known@mivora.test");
const QString knownPassword = QStringLiteral("secret1");

// The identity endpoint of a local service.
IdentityEndpoint endpointOf(const ServiceFixture& server)
{
    return {server.service->baseUrl(), QString()};
}

std::unique_ptr<NetworkIdentity> openIdentity(const IdentityEndpoint& where, const QString& sessionFile)
{
    NetworkIdentity::Options options;
    options.endpoint = where;
    options.sessionFile = sessionFile;
    options.keychainKey = QFileInfo(sessionFile).fileName();
    options.useKeychain = false;
    return awaitTask(NetworkIdentity::open(options));
}

}  // namespace

// The identity client against both servers of its REST API: the local service over the
// embedded identity and the emulator of firebase-tools. Every case runs on both (the
// global rows), so the local service answers as the real protocol does.
class TestIdentityRest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir sessions;
    std::unique_ptr<ServiceFixture> local;
    IdentityEmulator identityEmulator;
    bool emulatorRunning = false;
    QNetworkAccessManager network;
    int accountsMade = 0;

    // The server of this global row (init() has skipped the emulator's rows when it cannot
    // run here).
    IdentityEndpoint endpoint()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend == emulator)
            return {identityEmulator.origin(), QStringLiteral("fake-api-key")};
        return endpointOf(*local);
    }
    QString freshEmail() { return QStringLiteral("user%1@mivora.test").arg(++accountsMade); }
    std::unique_ptr<NetworkIdentity> openIdentity(const IdentityEndpoint& where, const QString& sessionName)
    {
        return ::openIdentity(where, sessions.filePath(sessionName + QStringLiteral(".json")));
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("local service") << localService;
        QTest::newRow("emulator") << emulator;
    }

    void initTestCase()
    {
        local = std::make_unique<ServiceFixture>();
        emulatorRunning = identityEmulator.start(QStringLiteral("demo-mivora"));
        if (!emulatorRunning)
            qWarning("Identity emulator rows are skipped: %s", qPrintable(identityEmulator.problem));

        IdentityRestClient ours(endpointOf(*local), network);
        awaitTask(ours.signUp(knownEmail, knownPassword));
        if (emulatorRunning) {
            IdentityRestClient emulated({identityEmulator.origin(), QStringLiteral("fake-api-key")}, network);
            awaitTask(emulated.signUp(knownEmail, knownPassword));
        }
    }

    void cleanupTestCase() { local.reset(); }

    // A skip must come from the slot that QtTest calls: a helper's skip would let the test
    // go on against no server and fail.
    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend == emulator && !emulatorRunning)
            QSKIP(qPrintable(identityEmulator.problem));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("code");
        QTest::newRow("sign-up, address taken") << "signUp" << knownEmail << "another1" << "email-already-in-use";
        QTest::newRow("sign-up, short password") << "signUp" << "short@mivora.test" << "12345" << "weak-password";
        QTest::newRow("sign-up, malformed address") << "signUp" << "nobody.mivora.test" << "secret1" << "invalid-email";
        QTest::newRow("sign-in, wrong password") << "signIn" << knownEmail << "secret2" << "wrong-password";
        QTest::newRow("sign-in, unknown address") << "signIn" << "nobody@mivora.test" << "secret1" << "user-not-found";
        QTest::newRow("sign-in, malformed address") << "signIn" << "nobody" << "secret1" << "invalid-email";
        QTest::newRow("look-up, forged token") << "lookup" << "" << "not.a.token" << "invalid-user-token";
        QTest::newRow("refresh, unknown token") << "refresh" << "" << "nonsense" << "user-token-expired";
        QTest::newRow("provider token, unreadable") << "idp" << "" << "garbage" << "invalid-credential";
    }
    void failures()
    {
        QFETCH(QString, call);
        QFETCH(QString, email);
        QFETCH(QString, secret);
        QFETCH(QString, code);
        IdentityRestClient client(endpoint(), network);
        QString got;
        if (call == QLatin1String("signUp"))
            got = failureCode(client.signUp(email, secret));
        else if (call == QLatin1String("signIn"))
            got = failureCode(client.signInWithPassword(email, secret));
        else if (call == QLatin1String("lookup"))
            got = failureCode(client.lookup(secret));
        else if (call == QLatin1String("refresh"))
            got = failureCode(client.refresh(secret));
        else
            got = failureCode(client.signInWithIdp(QStringLiteral("google.com"), secret));
        QCOMPARE(got, code);
    }

    void signUpSignOutSignInAndRestore()
    {
        const IdentityEndpoint where = endpoint();
        const QString email = freshEmail();
        auto identity = openIdentity(where, QStringLiteral("session-a"));
        QCOMPARE(awaitTask(identity->firstAuthState()), nullptr);

        const cloud::UserPtr created = awaitTask(identity->createUserWithEmailAndPassword(email, knownPassword));
        QCOMPARE(created->email(), email);
        QVERIFY(!created->emailVerified());
        QCOMPARE(identity->currentUser(), created);
        const QString uid = created->uid();

        awaitTask(identity->signOut());
        QCOMPARE(identity->currentUser(), nullptr);
        const cloud::UserPtr signedIn = awaitTask(identity->signInWithEmailAndPassword(email, knownPassword));
        QCOMPARE(signedIn->uid(), uid);

        // A new start restores the sign-in without a password, and its token still opens
        // the account.
        identity.reset();
        auto restarted = openIdentity(where, QStringLiteral("session-a"));
        const cloud::UserPtr restored = awaitTask(restarted->firstAuthState());
        QVERIFY(restored);
        QCOMPARE(restored->uid(), uid);
        const QString token = awaitTask(restored->getIdToken(true));
        QCOMPARE(awaitTask(restarted->rest().lookup(token)).uid, uid);
        awaitTask(restarted->signOut());
    }

    void updatedNameShowsAfterReload()
    {
        auto identity = openIdentity(endpoint(), QStringLiteral("session-b"));
        const cloud::UserPtr user = awaitTask(identity->createUserWithEmailAndPassword(freshEmail(), knownPassword));
        const QString token = awaitTask(user->getIdToken(false));
        awaitTask(identity->rest().update(token, QStringLiteral("Ana Beridze"), std::nullopt));
        QCOMPARE(user->displayName(), QString());
        awaitTask(user->reload());
        QCOMPARE(user->displayName(), QStringLiteral("Ana Beridze"));

        // A new password replaces the old one.
        awaitTask(identity->rest().update(token, std::nullopt, QStringLiteral("another1")));
        QCOMPARE(failureCode(identity->rest().signInWithPassword(user->email(), knownPassword)),
                 QStringLiteral("wrong-password"));
        awaitTask(identity->rest().signInWithPassword(user->email(), QStringLiteral("another1")));
        awaitTask(identity->signOut());
    }
};

// What only the local service shows: its tokens are those its HTTP API checks, and a
// disabled account's session ends at the next refresh.
class TestLocalIdentityService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokensOpenTheServiceApi()
    {
        ServiceFixture server;
        auto identity = openIdentity(endpointOf(server), server.folder.filePath(QStringLiteral("client.json")));
        const cloud::UserPtr user =
            awaitTask(identity->createUserWithEmailAndPassword(QStringLiteral("ana@mivora.test"), knownPassword));
        QCOMPARE(server.app->embeddedIdentity()->verifyIdToken(awaitTask(user->getIdToken(false))), user->uid());
        // The service's own signed-in user is not touched by sessions it hands out.
        QCOMPARE(server.app->identity().currentUser(), nullptr);
    }

    void disabledAccountIsSignedOutAtRefresh()
    {
        ServiceFixture server;
        auto identity = openIdentity(endpointOf(server), server.folder.filePath(QStringLiteral("client.json")));
        const cloud::UserPtr user =
            awaitTask(identity->createUserWithEmailAndPassword(QStringLiteral("ana@mivora.test"), knownPassword));
        server.app->embeddedIdentity()->setDisabled(user->uid(), true);
        QSignalSpy changes(identity.get(), &cloud::Identity::authStateChanged);
        QCOMPARE(failureCode(user->getIdToken(true)), QStringLiteral("user-disabled"));
        QCOMPARE(identity->currentUser(), nullptr);
        QCOMPARE(changes.count(), 1);
        // Nothing is restored at the next start either.
        identity.reset();
        auto restarted = openIdentity(endpointOf(server), server.folder.filePath(QStringLiteral("client.json")));
        QCOMPARE(awaitTask(restarted->firstAuthState()), nullptr);
    }
};

// Answers that are not the service's: the client fails with a clear code and keeps
// nothing of an oversized answer.
class TestIdentityRestAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unreadableAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>") << "internal-error";
        QTest::newRow("JSON without tokens") << 200 << QByteArray(R"({"localId":"u1"})") << "internal-error";
        QTest::newRow("tokens of the wrong type") << 200 << QByteArray(R"({"localId":"u1","idToken":7,"refreshToken":[]})")
                                                   << "internal-error";
        QTest::newRow("server failure, empty") << 503 << QByteArray() << "internal-error";
        QTest::newRow("error with detail") << 400 << QByteArray(R"({"error":{"message":"EMAIL_EXISTS : taken"}})")
                                            << "email-already-in-use";
        QTest::newRow("unknown error") << 400 << QByteArray(R"({"error":{"message":"SOMETHING_NEW"}})")
                                        << "internal-error";
        QTest::newRow("oversized") << 200 << QByteArray(3 * 1024 * 1024, 'x') << "network-request-failed";
    }
    void unreadableAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        ScriptedHttpServer server;
        server.answerWith({status, body, {}, 0});
        QNetworkAccessManager network;
        IdentityRestClient client({QUrl(server.origin()), QStringLiteral("k")}, network);
        QCOMPARE(failureCode(client.signInWithPassword(knownEmail, knownPassword)), code);
    }

    void noServer()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QNetworkAccessManager network;
        IdentityRestClient client({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QString()}, network);
        QCOMPARE(failureCode(client.signUp(knownEmail, knownPassword)), QStringLiteral("network-request-failed"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int status = 0;
    {
        TestIdentityRest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        TestLocalIdentityService test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        TestIdentityRestAnswers test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_identity_rest.moc"
