#include "tests/cloud/identity/await_task.h"
#include "app/api/api_exception.h"
#include "app/auth/google_desktop_sign_in.h"
#include "platform/system/settings.h"
#include "tests/accounts/fake_browser.h"
#include "tests/foundation/scripted_http_server.h"

#include <QUrlQuery>
#include <QtTest>

namespace {

using Outcome = QString;  // "token:<id token>", "cancelled", or "<message> [<status>]"

Outcome run(std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    try {
        const auto credentials = awaitTask(signInWithGoogleDesktop(wait));
        return credentials ? QStringLiteral("token:") + credentials->idToken : QStringLiteral("cancelled");
    } catch (const ApiException& error) {
        return error.statusCode ? QStringLiteral("%1 [%2]").arg(error.message).arg(*error.statusCode) : error.message;
    }
}

}  // namespace

class TestGoogleDesktopSignIn : public QObject {
    Q_OBJECT

    platform::Settings& settings = platform::Settings::instance();
    std::unique_ptr<ScriptedHttpServer> tokenServer;

private Q_SLOTS:
    void init()
    {
        tokenServer = std::make_unique<ScriptedHttpServer>();
        settings.set(QStringLiteral("googleDesktopSignInEnabled"), true);
        settings.set(QStringLiteral("googleDesktopClientId"), QStringLiteral("client-1.apps"));
        settings.set(QStringLiteral("googleDesktopClientSecret"), QString());
        settings.set(QStringLiteral("googleAuthorizationEndpoint"), QStringLiteral("https://accounts.example/o/oauth2/v2/auth"));
        settings.set(QStringLiteral("googleTokenEndpoint"), tokenServer->origin() + QStringLiteral("/token"));
    }

    void offUnlessConfigured()
    {
        settings.set(QStringLiteral("googleDesktopSignInEnabled"), false);
        FakeBrowser browser;
        QCOMPARE(run(), QStringLiteral("Google sign-in isn't configured on desktop yet. Use email and password to sign in."));
        QVERIFY(browser.opened.isEmpty());
    }

    void browserThatDoesNotOpen()
    {
        FakeBrowser browser;
        browser.opens = false;
        QCOMPARE(run(), QStringLiteral("Could not open the browser for Google sign-in. Please try again."));
    }

    void authorizationAddressAndExchange()
    {
        settings.set(QStringLiteral("googleDesktopClientSecret"), QStringLiteral("shh"));
        tokenServer->answerWith({200, R"({"id_token":"id-123","access_token":"a"})"});
        FakeBrowser browser;
        browser.redirectWith = {{{"code", "4/abc+def"}, {"state", "$state"}, {"scope", "openid"}}};
        QCOMPARE(run(), QStringLiteral("token:id-123"));

        const QUrl address = browser.opened.value(0);
        QCOMPARE(address.toString(QUrl::RemoveQuery), QStringLiteral("https://accounts.example/o/oauth2/v2/auth"));
        const QUrlQuery query = queryOf(address);
        QStringList keys;
        for (const auto& item : query.queryItems())
            keys << item.first;
        QCOMPARE(keys, (QStringList{"response_type", "client_id", "redirect_uri", "scope", "code_challenge",
                                    "code_challenge_method", "state", "prompt"}));
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid email profile"));
        QCOMPARE(query.queryItemValue("prompt"), QStringLiteral("select_account"));
        QCOMPARE(query.queryItemValue("state").size(), 24);
        const QUrl redirect = browser.redirectAddress();
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(redirect.port() > 0);
        QTRY_VERIFY(browser.pageShown.contains("You're signed in"));

        QCOMPARE(tokenServer->requests.size(), 1);
        const ScriptedHttpServer::Request& exchange = tokenServer->requests.first();
        QCOMPARE(exchange.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        const QUrlQuery form(QString::fromLatin1(exchange.body));
        QStringList fields;
        for (const auto& item : form.queryItems())
            fields << item.first;
        QCOMPARE(fields, (QStringList{"code", "client_id", "redirect_uri", "grant_type", "code_verifier",
                                      "client_secret"}));
        QCOMPARE(form.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/abc+def"));
        QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
        QCOMPARE(form.queryItemValue("client_secret"), QStringLiteral("shh"));
        const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
        QCOMPARE(verifier.size(), 64);
        QCOMPARE(_s256Challenge(verifier), query.queryItemValue("code_challenge"));
        QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    }

    void redirectVariants_data()
    {
        using Parameters = QList<QPair<QString, QString>>;
        QTest::addColumn<Parameters>("redirect");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QByteArray>("tokenBody");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("exchanges");
        const QString failed = QStringLiteral("Google sign-in failed. Please try again.");
        const Parameters withCode{{"code", "c-1"}, {"state", "$state"}};
        QTest::newRow("declined") << Parameters{{"error", "access_denied"}, {"state", "$state"}} << 200
                                  << QByteArray() << "cancelled" << 0;
        QTest::newRow("interaction required") << Parameters{{"error", "interaction_required"}} << 200 << QByteArray()
                                              << "cancelled" << 0;
        QTest::newRow("other error") << Parameters{{"error", "server_error"}, {"code", "c-1"}} << 200 << QByteArray()
                                     << "Google sign-in failed (server_error). Please try again." << 0;
        QTest::newRow("long error is cut")
            << Parameters{{"error", QString(300, u'x')}} << 200 << QByteArray()
            << QStringLiteral("Google sign-in failed (%1). Please try again.").arg(QString(200, u'x')) << 0;
        QTest::newRow("foreign state, with a code") << Parameters{{"code", "c-1"}, {"state", "forged"}} << 200
                                                    << QByteArray() << failed << 0;
        QTest::newRow("no state") << Parameters{{"code", "c-1"}} << 200 << QByteArray() << failed << 0;
        QTest::newRow("no code") << Parameters{{"state", "$state"}} << 200 << QByteArray() << "cancelled" << 0;
        QTest::newRow("empty code") << Parameters{{"code", ""}, {"state", "$state"}} << 200 << QByteArray()
                                    << "cancelled" << 0;
        QTest::newRow("token refused with a description")
            << withCode << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Bad Request"})")
            << "Bad Request [400]" << 1;
        QTest::newRow("token refused without one") << withCode << 400 << QByteArray(R"({"error":"invalid_grant"})")
                                                   << failed + " [400]" << 1;
        QTest::newRow("answer without an ID token") << withCode << 200 << QByteArray(R"({"id_token":""})")
                                                    << failed + " [200]" << 1;
        QTest::newRow("server failure") << withCode << 502 << QByteArray(R"({"error_description":"x"})") << failed
                                        << 1;
    }

    void redirectVariants()
    {
        using Parameters = QList<QPair<QString, QString>>;
        QFETCH(Parameters, redirect);
        QFETCH(int, tokenStatus);
        QFETCH(QByteArray, tokenBody);
        tokenServer->answerWith({tokenStatus, tokenBody});
        FakeBrowser browser;
        browser.redirectWith = redirect;
        QTEST(run(), "outcome");
        QTEST(int(tokenServer->requests.size()), "exchanges");
        // The page goes out before the parameters are looked at, whatever they say.
        QTRY_VERIFY(browser.pageShown.contains("You're signed in"));
    }

    void noRedirectInTimeIsACancel()
    {
        FakeBrowser browser;
        QCOMPARE(run(std::chrono::milliseconds(50)), QStringLiteral("cancelled"));
        // The listener is gone: a late redirect finds nobody.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, quint16(browser.redirectAddress().port()));
        QVERIFY(!late.waitForConnected(2000));
    }

    void tokenEndpointNotReachable()
    {
        settings.set(QStringLiteral("googleTokenEndpoint"), QStringLiteral("http://127.0.0.1:1/token"));
        FakeBrowser browser;
        browser.redirectWith = {{{"code", "c-1"}, {"state", "$state"}}};
        QCOMPARE(run(), QStringLiteral("Google sign-in failed. Please try again."));
    }
};

QTEST_GUILESS_MAIN(TestGoogleDesktopSignIn)
#include "tst_google_desktop_sign_in.moc"
