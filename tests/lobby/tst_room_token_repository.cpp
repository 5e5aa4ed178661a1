#include "app/api/api_exception.h"
#include "app/api/http_client.h"
#include "app/room/room_token_repository.h"
#include "platform/cloud/cloud_app.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/foundation/scripted_http_server.h"

#include <QtTest>

namespace {

const QString couldNotJoin = QStringLiteral("Could not join the lesson. Please try again.");

std::unique_ptr<HttpClient> clientFor(const QString& origin)
{
    HttpClient::Options options;
    options.baseAddress = QUrl(origin);
    return std::make_unique<HttpClient>(options);
}

// The token, or the failure's message and status.
struct Outcome {
    std::optional<RoomToken> token;
    QString message;
    std::optional<int> status;
};

Outcome fetch(HttpClient& http, const QString& room = QStringLiteral("room-1"),
              const QString& user = QStringLiteral("Ana"))
{
    RoomTokenRepository repository(http);
    try {
        return {awaitTask(repository.fetchToken(room, user)), {}, {}};
    } catch (const ApiException& error) {
        return {std::nullopt, error.message, error.statusCode};
    }
}

}  // namespace

class TestRoomTokenRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // empty: a token is expected
        QTest::addColumn<int>("errorStatus");  // -1: none
        QTest::addColumn<int>("tutor");        // -1 none, 0 false, 1 true

        const QByteArray ok = "{\"token\":\"tok\",\"serverUrl\":\"ws://media\"";
        QTest::newRow("tutor") << 200 << ok + ",\"role\":\"tutor\"}" << QString() << -1 << 1;
        QTest::newRow("student") << 200 << ok + ",\"role\":\"student\"}" << QString() << -1 << 0;
        QTest::newRow("role is a case-sensitive word") << 200 << ok + ",\"role\":\"Tutor\"}" << QString() << -1 << 0;
        QTest::newRow("no role") << 200 << ok + "}" << QString() << -1 << -1;
        QTest::newRow("numeric role") << 200 << ok + ",\"role\":1}" << QString() << -1 << -1;
        QTest::newRow("empty server url") << 200 << QByteArray("{\"token\":\"tok\",\"serverUrl\":\"\"}") << couldNotJoin
                                          << -1 << -1;
        QTest::newRow("token not text") << 200 << QByteArray("{\"token\":5,\"serverUrl\":\"ws://m\"}") << couldNotJoin
                                        << -1 << -1;
        QTest::newRow("body not an object") << 200 << QByteArray("token") << couldNotJoin << -1 << -1;
        QTest::newRow("refused with a reason") << 403 << QByteArray("{\"error\":\"Not your lesson.\"}")
                                               << QStringLiteral("Not your lesson.") << 403 << -1;
        QTest::newRow("refused without a reason") << 404 << QByteArray("{\"error\":7}")
                                                  << QStringLiteral("Request failed (404).") << 404 << -1;
        QTest::newRow("server failure") << 500 << QByteArray("oops") << QStringLiteral("Request failed (500).") << 500
                                        << -1;
        QTest::newRow("server failure with a reason") << 502 << QByteArray("{\"error\":\"Media server down.\"}")
                                                      << QStringLiteral("Media server down.") << 502 << -1;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, errorStatus);
        QFETCH(int, tutor);

        ScriptedHttpServer server;
        server.answerWith({status, body, {{"Content-Type", "application/json"}}});
        const auto http = clientFor(server.origin());
        const Outcome outcome = fetch(*http);

        if (message.isEmpty()) {
            QVERIFY2(outcome.token, qPrintable(outcome.message));
            QCOMPARE(outcome.token->token, QStringLiteral("tok"));
            QCOMPARE(outcome.token->serverUrl, QStringLiteral("ws://media"));
            QCOMPARE(outcome.token->isTutor.has_value(), tutor >= 0);
            if (tutor >= 0)
                QCOMPARE(*outcome.token->isTutor, tutor == 1);
        } else {
            QVERIFY(!outcome.token);
            QCOMPARE(outcome.message, message);
            QCOMPARE(outcome.status, errorStatus < 0 ? std::nullopt : std::optional<int>(errorStatus));
        }
    }

    // Signed out: no bearer at all, and the room name stays one value whatever it holds.
    void signedOutRequestCarriesBothValuesEncoded()
    {
        ScriptedHttpServer server;
        server.answerWith({200, "{\"token\":\"t\",\"serverUrl\":\"ws://m\"}", {}});
        const auto http = clientFor(server.origin());
        QVERIFY(fetch(*http, QStringLiteral("a+b c&username=x"), QStringLiteral("Ana Beridze")).token);

        QCOMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request& request = server.requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/api/token?room=a%2Bb%20c%26username%3Dx&username=Ana%20Beridze"));
        QVERIFY(!request.headers.contains("authorization"));
    }

    void roomNameThatIsNotOneSegmentIsNeverSent_data()
    {
        QTest::addColumn<QString>("room");
        QTest::newRow("empty") << QString();
        QTest::newRow("slash") << QStringLiteral("../users");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("reserved") << QStringLiteral("__all__");
    }
    void roomNameThatIsNotOneSegmentIsNeverSent()
    {
        QFETCH(QString, room);
        ScriptedHttpServer server;
        const auto http = clientFor(server.origin());
        const Outcome outcome = fetch(*http, room);
        QCOMPARE(outcome.message, couldNotJoin);
        QVERIFY(!outcome.status);
        QVERIFY(server.requests.isEmpty());
    }

    void unreachableServer()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        const auto http = clientFor(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const Outcome outcome = fetch(*http);
        QCOMPARE(outcome.message, QStringLiteral("No internet connection."));
        QVERIFY(!outcome.status);
    }

    // Last: it opens the process's default cloud app.
    void signedInRequestCarriesTheIdentityToken()
    {
        QTemporaryDir data;
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = data.path();
        cloud::CloudApp* app = awaitTask(cloud::CloudApp::initializeDefault(options));
        awaitTask(app->embeddedIdentity()->createAccount(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1"),
                                                         QStringLiteral("Ana"), true));
        const cloud::UserPtr user = awaitTask(
            app->identity().signInWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
        const QString idToken = awaitTask(user->getIdToken());

        ScriptedHttpServer server;
        server.answerWith({200, "{\"token\":\"t\",\"serverUrl\":\"ws://m\"}", {}});
        const auto http = clientFor(server.origin());
        QVERIFY(fetch(*http).token);
        QCOMPARE(server.requests.first().headers.value("authorization"), "Bearer " + idToken.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestRoomTokenRepository)
#include "tst_room_token_repository.moc"
