#include "app/api/api_client.h"
#include "app/api/api_exception.h"
#include "platform/system/settings.h"
#include "scripted_http_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// How a call ended, the way a repository sees it: an answer, or the ApiException it maps to.
struct Outcome {
    std::optional<HttpAnswer> answer;
    std::optional<HttpFailure> failure;
    std::optional<ApiException> error;
};

QCoro::Task<Outcome> settle(QCoro::Task<HttpAnswer> call)
{
    Outcome outcome;
    try {
        outcome.answer = co_await std::move(call);
        if (outcome.answer->status < 200 || outcome.answer->status > 299)
            outcome.error = api::_errorFrom(*outcome.answer);
    } catch (const HttpFailure& failure) {
        outcome.failure = failure;
        outcome.error = api::_network(failure);
    }
    co_return outcome;
}

Outcome run(QCoro::Task<HttpAnswer> call) { return QCoro::waitFor(settle(std::move(call))); }

HttpClient::Options optionsFor(const QString& origin, std::chrono::milliseconds connectLimit = 15s,
                               std::chrono::milliseconds sendLimit = 20s)
{
    HttpClient::Options options;
    options.baseAddress = QUrl(origin);
    options.connectTimeout = connectLimit;
    options.sendTimeout = sendLimit;
    return options;
}

const QString timedOut = QStringLiteral("The connection timed out. Please try again.");

}  // namespace

Q_DECLARE_METATYPE(HttpFailure::Kind)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestApiClient : public QObject {
    Q_OBJECT

private slots:
    // Must run first: nothing in this process has called init yet.
    void instanceBeforeInitIsAStateError()
    {
        try {
            ApiClient::instance();
            QFAIL("instance() before init() must fail");
        } catch (const std::logic_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("ApiClient.init() must be called before use."));
        }
    }

    void initReadsTheOriginOnceAndSendsJson()
    {
        ScriptedHttpServer server;
        server.answerWith({200, R"({"ok":true})"});
        platform::Settings::instance().set(QStringLiteral("siteOrigin"), server.origin());
        ApiClient& client = ApiClient::init();
        platform::Settings::instance().set(QStringLiteral("siteOrigin"), QStringLiteral("https://elsewhere.invalid"));
        QCOMPARE(&ApiClient::init(), &client);
        QCOMPARE(&ApiClient::instance(), &client);

        const Outcome outcome = run(client.http().post(QStringLiteral("/api/auth/send-code"),
                                                       QJsonObject{{"email", "a@b.ge"}},
                                                       {{"Authorization", "Bearer token"}}));
        QVERIFY(outcome.answer && !outcome.error);
        QCOMPARE(outcome.answer->status, 200);
        QCOMPARE(outcome.answer->body.toObject().value("ok").toBool(), true);
        QCOMPARE(server.requests.size(), 1);
        const auto& request = server.requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/auth/send-code"));
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer token"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value("email").toString(), QStringLiteral("a@b.ge"));
    }

    void failedAnswersBecomeMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("asFailure");
        QTest::addColumn<QString>("message");

        QTest::newRow("400 with error text") << 400 << QByteArray(R"({"error":"Invalid code."})") << false
                                             << "Invalid code.";
        QTest::newRow("403 empty body") << 403 << QByteArray() << false << "Request failed (403).";
        QTest::newRow("403 text body") << 403 << QByteArray("Forbidden") << false << "Request failed (403).";
        QTest::newRow("403 error not text") << 403 << QByteArray(R"({"error":{"code":7}})") << false
                                            << "Request failed (403).";
        QTest::newRow("403 JSON array") << 403 << QByteArray(R"(["error"])") << false << "Request failed (403).";
        QTest::newRow("502 carries its answer") << 502 << QByteArray(R"({"error":"Upstream is down."})") << true
                                                << "Upstream is down.";
        QTest::newRow("500 HTML page") << 500 << QByteArray("<html>oops</html>") << true << "Request failed (500).";
    }

    void failedAnswersBecomeMessages()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, asFailure);
        QFETCH(QString, message);

        ScriptedHttpServer server;
        server.answerWith({status, body});
        HttpClient client(optionsFor(server.origin()));
        const Outcome outcome = run(client.post(QStringLiteral("/api/x"), {}));

        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->message, message);
        QCOMPARE(outcome.error->statusCode, std::optional<int>(status));
        QCOMPARE(outcome.failure.has_value(), asFailure);
        if (asFailure) {
            QVERIFY(outcome.failure->answer);
            QCOMPARE(outcome.failure->kind, HttpFailure::Kind::badAnswer);
        }
    }

    void redirectsArriveAsAnswers()
    {
        ScriptedHttpServer server;
        server.answerWith({302, {}, {{"Location", "/api/elsewhere"}}});
        HttpClient client(optionsFor(server.origin()));
        const Outcome outcome = run(client.get(QStringLiteral("/api/token")));

        QVERIFY(outcome.answer);
        QCOMPARE(outcome.answer->status, 302);
        QCOMPARE(outcome.error->message, QStringLiteral("Request failed (302)."));
        QCOMPARE(server.requests.size(), 1);
    }

    void queryValuesAreEncodedOneByOne()
    {
        ScriptedHttpServer server;
        server.answerWith({200, R"({"token":"t"})"});
        HttpClient client(optionsFor(server.origin() + QStringLiteral("/")));
        const Outcome outcome = run(client.get(QStringLiteral("/api/token"),
                                               {{"room", "math+1 a&b=c/é?#"}, {"x", "1"}},
                                               {{"Authorization", "Bearer t"}}));

        QVERIFY(outcome.answer && !outcome.error);
        QCOMPARE(server.requests.size(), 1);
        const auto& request = server.requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/api/token?room=math%2B1%20a%26b%3Dc%2F%C3%A9%3F%23&x=1"));
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer t"));
    }

    void lenientBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("decoded");
        QTest::newRow("empty") << QByteArray() << QJsonValue(QJsonValue::Null);
        QTest::newRow("text") << QByteArray("not json {") << QJsonValue("not json {");
        QTest::newRow("bare string") << QByteArray(R"("done")") << QJsonValue("done");
        QTest::newRow("object") << QByteArray(R"({"a":1})") << QJsonValue(QJsonObject{{"a", 1}});
    }

    void lenientBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, decoded);
        ScriptedHttpServer server;
        server.answerWith({200, body});
        HttpClient client(optionsFor(server.origin()));
        const Outcome outcome = run(client.get(QStringLiteral("/api/x")));
        QVERIFY(outcome.answer);
        QCOMPARE(outcome.answer->body, decoded);
    }

    void refusedConnectionMeansNoInternet()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        HttpClient client(optionsFor(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        const Outcome outcome = run(client.post(QStringLiteral("/api/x"), {}));
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind, HttpFailure::Kind::connectionError);
        QCOMPARE(outcome.error->message, QStringLiteral("No internet connection."));
        QCOMPARE(outcome.error->statusCode, std::nullopt);
    }

    // The kernel's accept queue of a paused listener with no backlog takes one connection;
    // the next handshake gets no answer, as from a server that does not respond.
    void connectTimeOut()
    {
        QTcpServer jammed;
        jammed.setListenBacklogSize(0);
        QVERIFY(jammed.listen(QHostAddress::LocalHost));
        jammed.pauseAccepting();
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, jammed.serverPort());
        QVERIFY(filler.waitForConnected(2000));

        HttpClient client(optionsFor(QStringLiteral("http://127.0.0.1:%1").arg(jammed.serverPort()), 150ms, 10s));
        QElapsedTimer elapsed;
        elapsed.start();
        const Outcome outcome = run(client.get(QStringLiteral("/api/x")));
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind, HttpFailure::Kind::connectionTimeout);
        QCOMPARE(outcome.error->message, timedOut);
        QCOMPARE(outcome.error->statusCode, std::nullopt);
        // The system gives up on an unanswered handshake only after minutes; a loaded machine
        // stays far below this.
        QVERIFY2(elapsed.elapsed() < 60000, "the injected limit, not a system one, must end the wait");
    }

    // A listener that never reads lets the connection stand but the body stalls once the
    // socket buffers are full.
    void sendTimeOut()
    {
        QTcpServer deaf;
        QVERIFY(deaf.listen(QHostAddress::LocalHost));
        deaf.pauseAccepting();

        HttpClient client(optionsFor(QStringLiteral("http://127.0.0.1:%1").arg(deaf.serverPort()), 5s, 200ms));
        const QJsonObject huge{{"blob", QString(48 * 1024 * 1024, QLatin1Char('x'))}};
        const Outcome outcome = run(client.post(QStringLiteral("/api/x"), huge));
        // Only the injected send limit ends a wait with this kind; nothing else would end it.
        // (No wall-clock bound: writing out the large body alone takes seconds under load.)
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind, HttpFailure::Kind::sendTimeout);
        QCOMPARE(outcome.error->message, timedOut);
    }

    void slowAnswerIsNotATimeOut_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::newRow("GET") << QByteArray("GET") << std::optional<QByteArray>();
        QTest::newRow("POST with a body") << QByteArray("POST") << std::optional<QByteArray>(R"({"a":1})");
        QTest::newRow("POST without a body") << QByteArray("POST") << std::optional<QByteArray>();
        QTest::newRow("POST with an empty body") << QByteArray("POST") << std::optional<QByteArray>(QByteArray());
    }

    // Waiting for the answer has no limit: a slow answer after a quick send still arrives.
    void slowAnswerIsNotATimeOut()
    {
        QFETCH(QByteArray, method);
        QFETCH(std::optional<QByteArray>, body);
        ScriptedHttpServer server;
        // Limits a loaded machine still connects and sends within, and an answer later than both.
        server.answerWith({200, R"({"ok":true})", {}, 2500});
        HttpClient client(optionsFor(server.origin(), 2s, 2s));
        const Outcome outcome = run(method == "GET" ? client.get(QStringLiteral("/api/x"))
                                                    : client.postJson(QStringLiteral("/api/x"), body));
        QVERIFY2(!outcome.failure, outcome.error ? qPrintable(outcome.error->message) : "");
        QCOMPARE(outcome.answer->status, 200);
        QCOMPARE(server.requests.first().method, method);
        if (method == "POST")  // servers may refuse a POST that does not say its length
            QCOMPARE(server.requests.first().headers.value("content-length"),
                     QByteArray::number(body.value_or(QByteArray()).size()));
    }

    // A call still waiting when its client goes (with the repository or program that owns
    // it) ends as a cancel, so the coroutines awaiting it finish instead of waiting for good.
    void aCallOpenWhenItsClientGoesEndsCancelled()
    {
        ScriptedHttpServer server;
        server.answerWith({200, R"({"ok":true})", {}, 600000});  // not before the client is gone
        auto client = std::make_unique<HttpClient>(optionsFor(server.origin()));
        std::optional<Outcome> outcome;
        QCoro::Task<void> waiting = [](QCoro::Task<HttpAnswer> call, std::optional<Outcome>* outcome) -> QCoro::Task<void> {
            *outcome = co_await settle(std::move(call));
        }(client->get(QStringLiteral("/api/x")), &outcome);
        Q_UNUSED(waiting);
        QTRY_VERIFY(!server.requests.isEmpty());
        QVERIFY(!outcome);
        client.reset();
        QVERIFY(outcome);
        QVERIFY(outcome->failure);
        QCOMPARE(outcome->failure->kind, HttpFailure::Kind::cancelled);
    }

    void transportRule_data()
    {
        QTest::addColumn<HttpFailure::Kind>("kind");
        QTest::addColumn<QString>("ownMessage");
        QTest::addColumn<QString>("message");
        QTest::newRow("receive time-out") << HttpFailure::Kind::receiveTimeout << "x" << timedOut;
        QTest::newRow("unknown with text") << HttpFailure::Kind::unknown << "Protocol failure" << "Protocol failure";
        QTest::newRow("bad certificate, no text") << HttpFailure::Kind::badCertificate << QString()
                                                  << "Network error. Please try again.";
        QTest::newRow("cancelled, no text") << HttpFailure::Kind::cancelled << QString()
                                            << "Network error. Please try again.";
    }

    void transportRule()
    {
        QFETCH(HttpFailure::Kind, kind);
        QFETCH(QString, ownMessage);
        QFETCH(QString, message);
        const ApiException error = api::_network(HttpFailure(kind, std::nullopt, ownMessage));
        QCOMPARE(error.message, message);
        QCOMPARE(error.statusCode, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
