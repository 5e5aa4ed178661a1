/*
 * Checks AuthRepository from two sides. Tests of accounts, profiles and password reset use the
 * fixture's repository with its local services, while tests of replies and request bytes build a
 * repository on a ScriptedHttpServer, which answers as told and records what it receives. Both
 * kinds share one identity session: an account made by the fixture can sign in through a scripted
 * repository, and cleanup signs it out again. Failures are compared as a message with an optional
 * status code, taken from the ApiException a task throws.
 */
#include "tests/cloud/identity/await_task.h"
#include "app/api/api_exception.h"
#include "tests/accounts/account_fixture.h"
#include "tests/foundation/scripted_http_server.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// The message and status of the ApiException a task fails with.
template <typename T>
std::pair<QString, std::optional<int>> failureOf(QCoro::Task<T> task)
{
    try {
        // The value of a successful task is dropped, since only the failure matters here. An
        // exception of another type is not caught and fails the test that called.
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return {error.message, error.statusCode};
    }
    // A task that succeeds yields a text no test expects, so a missing failure shows up as a
    // mismatch.
    return {QStringLiteral("(no failure)"), std::nullopt};
}

}  // namespace

class TestAuthRepository : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountFixture> fixture;

private Q_SLOTS:
    void initTestCase() { fixture = std::make_unique<AccountFixture>(); }
    // Runs after each test and each data row, so accountCallsWhileSignedOutSendNothing does not
    // inherit a session from a test that logged in.
    void cleanup() { fixture->signOut(); }

    // Maps identity codes to translation keys. Two codes, wrong-password and invalid-credential,
    // share one text, and a code without an entry of its own, such as quota-exceeded, gets the
    // generic one.
    void identityErrorTable_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::newRow("invalid-email") << "invalid-email" << "errors.invalidEmail";
        QTest::newRow("user-disabled") << "user-disabled" << "errors.userDisabled";
        QTest::newRow("user-not-found") << "user-not-found" << "errors.userNotFound";
        QTest::newRow("wrong-password") << "wrong-password" << "errors.wrongPassword";
        QTest::newRow("invalid-credential") << "invalid-credential" << "errors.wrongPassword";
        QTest::newRow("email-already-in-use") << "email-already-in-use" << "errors.emailInUse";
        QTest::newRow("weak-password") << "weak-password" << "errors.weakPassword";
        QTest::newRow("different credential") << "account-exists-with-different-credential"
                                               << "errors.differentCredential";
        QTest::newRow("requires-recent-login") << "requires-recent-login" << "errors.requiresRecentLogin";
        QTest::newRow("network-request-failed") << "network-request-failed" << "errors.network";
        QTest::newRow("too-many-requests") << "too-many-requests" << "errors.tooManyRequests";
        QTest::newRow("unknown code") << "quota-exceeded" << "errors.generic";
    }

    void identityErrorTable()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        const QString text = authErrorMessage(code);
        QCOMPARE(text, i18n::tr(key));
        // The comparison above would still hold if a missing translation came back as the key
        // itself, so that case is ruled out separately.
        QVERIFY2(text != key, "every error key has an English text");
    }

    void identityFailuresArriveTranslated()
    {
        fixture->createAccount(QStringLiteral("taken@x.ge"), true);
        // The status is empty because the identity service refused the login; calls refused over
        // HTTP carry a number, such as the 400 in passwordResetOverTheLocalService.
        QCOMPARE(failureOf(fixture->repository->login(QStringLiteral("taken@x.ge"), QStringLiteral("wrong-one"))),
                 std::pair(i18n::tr(QStringLiteral("errors.wrongPassword")), std::optional<int>()));
        QCOMPARE(failureOf(fixture->repository->login(QStringLiteral("nobody@x.ge"), QStringLiteral("whatever1")))
                     .first,
                 i18n::tr(QStringLiteral("errors.userNotFound")));
        QCOMPARE(failureOf(fixture->repository->registerAccount(QStringLiteral("taken@x.ge"), QStringLiteral("N"),
                                                                AccountFixture::password(), QStringLiteral("student")))
                     .first,
                 i18n::tr(QStringLiteral("errors.emailInUse")));
    }

    void ensureProfileNeverChangesAnExistingOne()
    {
        const QString uid = fixture->createAccount(QStringLiteral("kept@x.ge"), true);
        // Holds just two members, so anything ensureProfile added, such as a creation time, would
        // show in the comparison of the whole map.
        const cloud::ValueMap stored{{"role", "tutor"}, {"displayName", "Kept Name"}};
        awaitTask(fixture->app->embeddedDocuments()->collection(QStringLiteral("users")).doc(uid).set(stored));
        const cloud::UserPtr user = awaitTask(fixture->repository->login(QStringLiteral("kept@x.ge"),
                                                                              AccountFixture::password()));
        // Asks for a different role and for accepted terms, both of which would alter the profile
        // if an existing one were written to.
        awaitTask(fixture->repository->ensureProfile(user, QStringLiteral("student"), true));
        QCOMPARE(fixture->profile(uid), std::optional(stored));
    }

    void newProfileOfABlankNameStoresTheEmail()
    {
        // The name is three spaces: not empty, but blank once trimmed, so the email has to take
        // its place.
        const QString uid = fixture->createAccount(QStringLiteral("blank@x.ge"), true, QStringLiteral("   "));
        const cloud::UserPtr user = awaitTask(fixture->repository->login(QStringLiteral("blank@x.ge"),
                                                                              AccountFixture::password()));
        // The tutor role asked for here ends up in the profile, which shows that the repository's
        // login had not already created one.
        awaitTask(fixture->repository->ensureProfile(user, QStringLiteral("tutor"), false));
        const cloud::ValueMap profile = fixture->profile(uid).value();
        QCOMPARE(profile.value("uid").toString(), uid);
        QCOMPARE(profile.value("displayName").toString(), QStringLiteral("blank@x.ge"));
        QCOMPARE(profile.value("role").toString(), QStringLiteral("tutor"));
        // Follows the account, which the fixture created as verified; ensureProfile is not told
        // this.
        QCOMPARE(profile.value("emailVerified").toBool(), true);
        QVERIFY(profile.value("createdAt").isTimestamp());
        // The last argument of ensureProfile was false, so no acceptance time is stored. A
        // registration through the controller does store one.
        QVERIFY(!profile.contains("termsAcceptedAt"));

        // Reads the stored document back as an AppUser, so the member names written and the ones
        // read have to agree.
        const AppUser loaded = awaitTask(fixture->repository->loadProfile(uid));
        QCOMPARE(loaded.displayName, QStringLiteral("blank@x.ge"));
        QCOMPARE(loaded.role, QStringLiteral("tutor"));
    }

    // Walks the reset in its required order: send a code, exchange it for a token, set the
    // password with that token, then log in. No session is needed until the last step.
    void passwordResetOverTheLocalService()
    {
        fixture->createAccount(QStringLiteral("reset@x.ge"), false);
        AuthRepository& accounts = *fixture->repository;
        awaitTask(accounts.sendResetCode(QStringLiteral("reset@x.ge")));
        const QString code = fixture->lastCodeFor(QStringLiteral("reset@x.ge"));
        QCOMPARE(code.size(), 4);
        // Tries a code of the right length that cannot match. The code comes first and the email
        // second here, while setResetPassword takes the email first.
        QCOMPARE(failureOf(accounts.verifyResetCode(code == "0000" ? "0001" : "0000", QStringLiteral("reset@x.ge")))
                     .second,
                 std::optional(400));
        // The real code is still accepted after the wrong attempt.
        const QString token = awaitTask(accounts.verifyResetCode(code, QStringLiteral("reset@x.ge")));
        QVERIFY(!token.isEmpty());
        awaitTask(accounts.setResetPassword(QStringLiteral("reset@x.ge"), QStringLiteral("brand-new-2"), token));
        // The account is unverified, yet the repository signs it in; asking for the code is the
        // controller's decision.
        QVERIFY(awaitTask(accounts.login(QStringLiteral("reset@x.ge"), QStringLiteral("brand-new-2"))));
    }

    // The rows with status 200 but no usable token must end in the generic error, or an empty
    // token would be carried on to setResetPassword. The refused row shows that the service's own
    // error text is passed through.
    void resetTokenMustBeNonEmptyText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("token") << 200 << QByteArray(R"({"resetToken":"rt-1"})") << "rt-1";
        QTest::newRow("empty token") << 200 << QByteArray(R"({"resetToken":""})")
                                     << "Something went wrong. Please try again.";
        QTest::newRow("token not text") << 200 << QByteArray(R"({"resetToken":42})")
                                        << "Something went wrong. Please try again.";
        QTest::newRow("no token") << 200 << QByteArray(R"({"ok":true})") << "Something went wrong. Please try again.";
        QTest::newRow("body not JSON") << 200 << QByteArray("done") << "Something went wrong. Please try again.";
        QTest::newRow("refused") << 400 << QByteArray(R"({"error":"The code is incorrect."})")
                                 << "The code is incorrect.";
    }

    void resetTokenMustBeNonEmptyText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        ScriptedHttpServer server;
        server.answerWith({status, body});
        HttpClient http(HttpClient::Options{QUrl(server.origin())});
        AuthRepository accounts(http);
        // Takes either the token or the error message, so one outcome column can describe both
        // success and failure.
        QString result;
        try {
            result = awaitTask(accounts.verifyResetCode(QStringLiteral("1234"), QStringLiteral("a@x.ge")));
        } catch (const ApiException& error) {
            result = error.message;
        }
        QCOMPARE(result, outcome);
        // One request in every row, so neither an unusable reply nor a refusal is tried again.
        QCOMPARE(server.requests.size(), 1);
        // Compares parsed objects, which ignores the order of members;
        // accountRequestsSendTheirBodiesAsDocumented compares the exact bytes.
        QCOMPARE(QJsonDocument::fromJson(server.requests.first().body).object(),
                 (QJsonObject{{"email", "a@x.ge"}, {"code", "1234"}}));
    }

    void accountCallsWhileSignedOutSendNothing()
    {
        ScriptedHttpServer server;
        HttpClient http(HttpClient::Options{QUrl(server.origin())});
        AuthRepository accounts(http);
        // The 401 is produced locally, since no request reaches the server in this test.
        const auto signedOut = std::pair(QStringLiteral("You are signed out. Please sign in again."), std::optional(401));
        QCOMPARE(failureOf(accounts.sendCode()), signedOut);
        QCOMPARE(failureOf(accounts.verifyCode(QStringLiteral("1234"))), signedOut);
        // Lets pending events run, so a request that had been sent by mistake gets a chance to
        // arrive before the list is checked.
        QTest::qWait(0);
        QVERIFY(server.requests.isEmpty());
    }

    void loginEventCarriesTheDesktopDetails()
    {
        ScriptedHttpServer server;
        // A failing reply shows that the caller of recordLoginEvent notices nothing.
        server.answerWith({503, R"({"error":"down"})"});
        HttpClient http(HttpClient::Options{QUrl(server.origin())});
        AuthRepository accounts(http);
        fixture->createAccount(QStringLiteral("event@x.ge"), true);
        // The login supplies the session behind the Bearer header. It does not reach the scripted
        // server, so the one request counted below is the event.
        awaitTask(accounts.login(QStringLiteral("event@x.ge"), AccountFixture::password()));

        accounts.recordLoginEvent(QStringLiteral("google"));  // returns at once; the failure is dropped
        // Polled because recordLoginEvent gives no task to await, and the request arrives some
        // time after it returned.
        QTRY_COMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request& sent = server.requests.first();
        QCOMPARE(sent.target, QByteArray("/api/auth/login-event"));
        QVERIFY(sent.headers.value("authorization").startsWith("Bearer "));
        QCOMPARE(QJsonDocument::fromJson(sent.body).object(),
                 (QJsonObject{{"method", "google"},
                              {"source", "desktop"},
                              {"browser", "Mivora Desktop"},
                              {"browserVersion", ""},
                              {"os", _osLabel()},
                              {"device", "desktop"}}));
    }

    // The service reads these bodies as they are sent: members in the documented order, and
    // none at all for send-code.
    void accountRequestsSendTheirBodiesAsDocumented_data()
    {
        // The call column picks the branch to run in the test, and body holds the exact bytes
        // expected, including the order of members.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("send code") << "sendCode" << QByteArray("/api/auth/send-code") << QByteArray();
        QTest::newRow("verify code") << "verifyCode" << QByteArray("/api/auth/verify-code")
                                     << QByteArray(R"({"code":"1234"})");
        // The system label differs between machines, so the expected body is put together around
        // _osLabel() at run time.
        QTest::newRow("login event")
            << "loginEvent" << QByteArray("/api/auth/login-event")
            << (R"({"method":"password","source":"desktop","browser":"Mivora Desktop","browserVersion":"","os":")"
                + _osLabel().toUtf8() + R"(","device":"desktop"})");
        QTest::newRow("reset send") << "resetSend" << QByteArray("/api/auth/reset-code/send")
                                    << QByteArray(R"({"email":"a@x.ge"})");
        QTest::newRow("reset verify") << "resetVerify" << QByteArray("/api/auth/reset-code/verify")
                                      << QByteArray(R"({"email":"a@x.ge","code":"1234"})");
        QTest::newRow("reset set") << "resetSet" << QByteArray("/api/auth/reset-code/set")
                                   << QByteArray(R"({"email":"a@x.ge","resetToken":"rt-1","password":"new-pass-1"})");
    }
    void accountRequestsSendTheirBodiesAsDocumented()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        ScriptedHttpServer server;
        // One reply serves all the calls: verifyResetCode needs the token in it, and the others
        // complete with it as well.
        server.answerWith({200, R"({"resetToken":"rt-1"})"});
        HttpClient http(HttpClient::Options{QUrl(server.origin())});
        AuthRepository accounts(http);
        const QString signedIn = QStringLiteral("bodies-%1@x.ge").arg(call.toLower());
        fixture->createAccount(signedIn, true);
        awaitTask(accounts.login(signedIn, AccountFixture::password()));

        const QString email = QStringLiteral("a@x.ge");
        // The final else stands for resetSet, so a new row needs its own branch or it would run
        // setResetPassword and fail on the target.
        if (call == QLatin1String("sendCode"))
            awaitTask(accounts.sendCode());
        else if (call == QLatin1String("verifyCode"))
            awaitTask(accounts.verifyCode(QStringLiteral("1234")));
        else if (call == QLatin1String("loginEvent"))
            accounts.recordLoginEvent(QStringLiteral("password"));
        else if (call == QLatin1String("resetSend"))
            awaitTask(accounts.sendResetCode(email));
        else if (call == QLatin1String("resetVerify"))
            awaitTask(accounts.verifyResetCode(QStringLiteral("1234"), email));
        else
            awaitTask(accounts.setResetPassword(email, QStringLiteral("new-pass-1"), QStringLiteral("rt-1")));

        // Waits for the request because the login event is not awaited; for the other calls it has
        // already arrived.
        QTRY_COMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request& sent = server.requests.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        // A content type is sent exactly when there is a body, so the bodiless send-code request
        // must not carry one.
        QCOMPARE(sent.headers.contains("content-type"), !body.isEmpty());
    }

    void agreementReadFallsBackWhenTheReadFails()
    {
        // The title is text but the body is the number 12, so the fallback has to work member by
        // member: the stored title stays and the tutor's built-in body replaces the number.
        awaitTask(fixture->app->embeddedDocuments()
                           ->collection(QStringLiteral("registration_agreements"))
                           .doc(QStringLiteral("tutor"))
                           .set({{"title", "Stored tutor terms"}, {"bodyHtml", 12}}));
        const RegistrationAgreement stored = awaitTask(fixture->repository->fetchAgreement(QStringLiteral("tutor")));
        QCOMPARE(stored.title(), QStringLiteral("Stored tutor terms"));
        QCOMPARE(stored.bodyHtml(), RegistrationAgreement::builtIn(QStringLiteral("tutor")).bodyHtml());

        // An id the store refuses makes the read fail: the built-in student terms stand in.
        const RegistrationAgreement refused = awaitTask(fixture->repository->fetchAgreement(QStringLiteral("a/b")));
        // The result keeps the role that was asked for, even though its terms are the student
        // ones.
        QCOMPARE(refused.role(), QStringLiteral("a/b"));
        QCOMPARE(refused.title(), QStringLiteral("Student Terms & Conditions"));
    }
};

QTEST_GUILESS_MAIN(TestAuthRepository)
#include "tst_auth_repository.moc"
