/*
 * Drives AuthController through sign-in, registration with a code, session restore, logout and
 * loading of registration terms, with real repository calls behind it. One AccountFixture is built
 * before the first test and holds the identity session, the stored documents and the issued codes,
 * so state written by one test is visible to the next. Tests therefore use their own email
 * addresses, build a new controller each, and have the session signed out after them. Tasks are
 * run to their end with awaitTask, and then the controller's status, user and error are compared.
 */
#include "tests/cloud/identity/await_task.h"
#include "app/auth/auth_controller.h"
#include "platform/system/settings.h"
#include "tests/accounts/account_fixture.h"

#include <QtTest>

// Lets AuthStatus travel inside a QVariant, which the data column and QFETCH of
// restoreSettlesFromTheSession need.
Q_DECLARE_METATYPE(AuthStatus)

namespace {

QString errorOf(const AuthController& auth)
{
    return auth.error().value_or(QStringLiteral("(none)"));
}

}  // namespace

class TestAuthController : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountFixture> fixture;

    // The controller gets a raw pointer, and the fixture keeps ownership of the repository. A new
    // controller reports the status unknown, which the failure tests use to show that nothing was
    // settled.
    std::unique_ptr<AuthController> controller() const
    {
        return std::make_unique<AuthController>(fixture->repository.get());
    }

private Q_SLOTS:
    void initTestCase() { fixture = std::make_unique<AccountFixture>(); }
    // QtTest calls this after each test function and each data row. The session lives in the
    // fixture's identity service, so destroying a test's controller would not end it, and the
    // signed-out tests would start with a user.
    void cleanup() { fixture->signOut(); }

    void loginOfAVerifiedAccount()
    {
        const QString uid = fixture->createAccount(QStringLiteral("verified@x.ge"), true, QStringLiteral("Ana Beridze"));
        auto auth = controller();
        QSignalSpy changes(auth.get(), &AuthController::changed);
        // The account was created without the surrounding spaces, so success depends on the email
        // being trimmed before it is looked up.
        QCOMPARE(toString(awaitTask(auth->login(QStringLiteral("  verified@x.ge "), AccountFixture::password()))),
                 QStringLiteral("LoginOutcome.success"));
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.authenticated"));
        QCOMPARE(auth->user()->uid, uid);
        QCOMPARE(auth->user()->displayName, QStringLiteral("Ana Beridze"));
        // No role is given anywhere in this test, so student is what an account gets when none was
        // chosen.
        QCOMPARE(auth->user()->role, QStringLiteral("student"));
        QVERIFY(!auth->error());
        QCOMPARE(changes.size(), 2);  // error cleared, then signed in
        QVERIFY(fixture->profile(uid));
    }

    void loginOfAnUnverifiedAccountAsksForTheCode()
    {
        const QString uid = fixture->createAccount(QStringLiteral("unverified@x.ge"), false);
        auto auth = controller();
        // The password is right, yet the controller does not authenticate: it keeps the status
        // unknown and exposes no user until the code step is done.
        QCOMPARE(toString(awaitTask(auth->login(QStringLiteral("unverified@x.ge"), AccountFixture::password()))),
                 QStringLiteral("LoginOutcome.needsVerify"));
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.unknown"));
        QVERIFY(!auth->user());
        // Polled rather than compared once, because the code may be issued after the login task
        // has already finished.
        QTRY_COMPARE(fixture->lastCodeFor(QStringLiteral("unverified@x.ge")).size(), 4);
        QVERIFY2(!fixture->profile(uid), "no profile before the code is confirmed");
    }

    // The two rows fail at different stages: the first at the password check, the second after the
    // password was accepted, when the profile cannot be used.
    void failedLoginsLeaveTheStateAndSayWhy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("damagedProfile");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << "not-the-one" << false << i18n::tr(QStringLiteral("errors.wrongPassword"));
        QTest::newRow("damaged profile") << AccountFixture::password() << true
                                         << "Something went wrong. Please try again.";
    }

    void failedLoginsLeaveTheStateAndSayWhy()
    {
        QFETCH(QString, password);
        QFETCH(bool, damagedProfile);
        const QString email = QStringLiteral("fails-%1@x.ge").arg(QTest::currentDataTag()).replace(u' ', u'-');
        const QString uid = fixture->createAccount(email, true);
        // Stores a number where the role should be text. It is written before the login, so the
        // login meets an existing profile that it cannot turn into a user.
        if (damagedProfile)
            awaitTask(fixture->app->embeddedDocuments()->collection("users").doc(uid).set({{"role", 3}}));
        auto auth = controller();
        QCOMPARE(toString(awaitTask(auth->login(email, password))),
                 QStringLiteral("LoginOutcome.failure"));
        QFETCH(QString, error);
        QCOMPARE(errorOf(*auth), error);
        // In the damaged row the credentials were good, so this also shows that a failure after
        // the password check leaves no half-signed-in controller.
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.unknown"));
        QVERIFY(!auth->user());
    }

    void registerThenVerifyKeepsTheChosenRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("student") << "student";
        QTest::newRow("tutor") << "tutor";
    }

    void registerThenVerifyKeepsTheChosenRole()
    {
        QFETCH(QString, role);
        const QString email = QStringLiteral("new-%1@x.ge").arg(role);
        auto auth = controller();
        // The role has to be set first, because registerAccount takes only email, name and
        // password.
        auth->setRegistrationRole(role);
        // Both email and name carry extra spaces; the profile checked below must hold "Ana", not "
        // Ana  ".
        QCOMPARE(awaitTask(auth->registerAccount(QStringLiteral(" ") + email, QStringLiteral("  Ana  "),
                                                      AccountFixture::password())),
                 std::optional(true));
        QVERIFY(!auth->error());
        // Registration leaves the new account signed in at the identity service although its email
        // is unconfirmed, and verify depends on that session.
        const QString uid = fixture->app->identity().currentUser()->uid();
        const cloud::ValueMap written = fixture->profile(uid).value();
        QCOMPARE(written.value("role").toString(), role);
        QCOMPARE(written.value("displayName").toString(), QStringLiteral("Ana"));
        // With true as the fallback, a missing member would read as true and fail here, so only a
        // stored false passes.
        QCOMPARE(written.value("emailVerified").toBool(true), false);
        QVERIFY(written.contains("termsAcceptedAt"));

        // Read without polling, so the code must have been issued by the time registerAccount
        // finishes.
        const QString code = fixture->lastCodeFor(email);
        QCOMPARE(code.size(), 4);
        // Picks a code that is sure to be wrong: 0001 if the real one is 0000, otherwise 0000. It
        // has the right length, so it is refused for its value.
        QVERIFY(!awaitTask(auth->verify(code == "0000" ? "0001" : "0000")));
        QCOMPARE(errorOf(*auth), QStringLiteral("The code is incorrect."));
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.unknown"));

        // The same code still works after one wrong attempt, and success clears the error that
        // attempt left.
        QVERIFY(awaitTask(auth->verify(code)));
        QVERIFY(!auth->error());
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.authenticated"));
        QCOMPARE(auth->user()->role, role);
        QVERIFY(fixture->app->identity().currentUser()->emailVerified());
    }

    // The sheet hands over text it trimmed itself, so the controller's trim shares that text
    // with the profile: the name has to outlive the caller's copy and the registration.
    void aRegisteredNameStaysIntactThroughSigningOutAndIn()
    {
        const QString email = QStringLiteral("lela@x.ge");
        auto auth = controller();
        {
            // Built at run time, as text typed into the fields is.
            const QString typedName = QString::fromUtf8("  Lela Abashidze ").trimmed();
            // fromUtf8 allocates its text, while a QStringLiteral lives in static data and would
            // stay readable after the block ends, hiding a name that was not kept.
            const QString typedEmail = QString::fromUtf8(email.toUtf8());
            const QString typedPassword = QString::fromUtf8(AccountFixture::password().toUtf8());
            QCOMPARE(awaitTask(auth->registerAccount(typedEmail, typedName, typedPassword)), std::optional(true));
        }
        QVERIFY(awaitTask(auth->verify(fixture->lastCodeFor(email))));
        QCOMPARE(auth->user()->displayName, QStringLiteral("Lela Abashidze"));

        // Signing out drops the user, so the name compared after the next login had to be loaded
        // again.
        awaitTask(auth->logout());
        QCOMPARE(toString(awaitTask(auth->login(email, AccountFixture::password()))),
                 QStringLiteral("LoginOutcome.success"));
        QCOMPARE(auth->user()->displayName, QStringLiteral("Lela Abashidze"));
        QCOMPARE(auth->user()->email, email);
    }

    void failedRegistrationGivesNone()
    {
        fixture->createAccount(QStringLiteral("twice@x.ge"), true);
        auto auth = controller();
        // An empty optional means the registration failed. It does not compare equal to an
        // optional holding false, so the two results stay distinct.
        QCOMPARE(awaitTask(auth->registerAccount(QStringLiteral("twice@x.ge"), QStringLiteral("Ana"),
                                                      AccountFixture::password())),
                 std::optional<bool>());
        QCOMPARE(errorOf(*auth), i18n::tr(QStringLiteral("errors.emailInUse")));
    }

    void verifyAndResendWhileSignedOut()
    {
        auto auth = controller();
        QVERIFY(!awaitTask(auth->verify(QStringLiteral("1234"))));
        QCOMPARE(errorOf(*auth), QStringLiteral("You are signed out. Please sign in again."));
        // resend reports failure the same way, with an empty optional in place of a text.
        QCOMPARE(awaitTask(auth->resend()), std::optional<QString>());
        QCOMPARE(errorOf(*auth), QStringLiteral("You are signed out. Please sign in again."));
    }

    void restoreSettlesFromTheSession_data()
    {
        QTest::addColumn<QString>("session");  // none, verified, unverified
        QTest::addColumn<AuthStatus>("status");
        QTest::newRow("signed out") << "none" << AuthStatus::unauthenticated;
        QTest::newRow("remembered, verified") << "verified" << AuthStatus::authenticated;
        QTest::newRow("remembered, unverified") << "unverified" << AuthStatus::unauthenticated;
    }

    void restoreSettlesFromTheSession()
    {
        QFETCH(QString, session);
        QFETCH(AuthStatus, status);
        if (session != QLatin1String("none")) {
            const QString email = QStringLiteral("restore-%1@x.ge").arg(session);
            fixture->createAccount(email, session == QLatin1String("verified"), QStringLiteral("Giorgi"));
            // Signs in at the identity service directly, so the controller built below finds a
            // session it did not create, as after a restart of the program.
            awaitTask(fixture->app->identity().signInWithEmailAndPassword(email, AccountFixture::password()));
        }
        auto auth = controller();
        QSignalSpy changes(auth.get(), &AuthController::changed);
        awaitTask(auth->restore());
        QCOMPARE(toString(auth->status()), toString(status));
        // Settling is announced once in all three rows, also when the result is unauthenticated.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(auth->user().has_value(), status == AuthStatus::authenticated);
        if (auth->user())
            QCOMPARE(auth->user()->displayName, QStringLiteral("Giorgi"));
        // The identity service keeps an unverified session for the code step.
        QCOMPARE(bool(fixture->app->identity().currentUser()), session != QLatin1String("none"));
    }

    void logoutSignsOut()
    {
        fixture->createAccount(QStringLiteral("leaving@x.ge"), true);
        auto auth = controller();
        QCOMPARE(toString(awaitTask(auth->login(QStringLiteral("leaving@x.ge"), AccountFixture::password()))),
                 QStringLiteral("LoginOutcome.success"));
        awaitTask(auth->logout());
        // Logout ends in unauthenticated, not in the unknown of a controller that has settled
        // nothing yet.
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.unauthenticated"));
        QVERIFY(!auth->user());
        QVERIFY(!fixture->app->identity().currentUser());
    }

    void googleSignInIsOffByDefault()
    {
        auto auth = controller();
        // The result holds false rather than being empty as for a failed registration, and the
        // error text is set all the same.
        QCOMPARE(awaitTask(auth->signInWithGoogle(true)), std::optional(false));
        QCOMPARE(errorOf(*auth),
                 QStringLiteral("Google sign-in isn't configured on desktop yet. Use email and password to sign in."));
        QCOMPARE(toString(auth->status()), QStringLiteral("AuthStatus.unknown"));
    }

    // The stored terms of a role are the ones shown; a role without stored terms gets the
    // built-in ones of its own role, never another role's.
    void agreementComesFromTheStoreOrTheBuiltInTerms()
    {
        auto auth = controller();
        // The terms are stored under the role's name as document id. Only the student document is
        // written here, so the tutor request below has to fall back.
        awaitTask(fixture->app->embeddedDocuments()
                      ->collection(QStringLiteral("registration_agreements"))
                      .doc(QStringLiteral("student"))
                      .set({{"title", "Stored terms"}, {"bodyHtml", "<p>Stored body</p>"}}));
        const RegistrationAgreement stored = awaitTask(auth->loadAgreement(QStringLiteral("student")));
        QCOMPARE(stored.role(), QStringLiteral("student"));
        QCOMPARE(stored.title(), QStringLiteral("Stored terms"));
        QCOMPARE(stored.bodyHtml(), QStringLiteral("<p>Stored body</p>"));

        const RegistrationAgreement tutor = awaitTask(auth->loadAgreement(QStringLiteral("tutor")));
        QCOMPARE(tutor.role(), QStringLiteral("tutor"));
        QCOMPARE(tutor.bodyHtml(), RegistrationAgreement::builtIn(QStringLiteral("tutor")).bodyHtml());
        // Shows that the two built-in texts differ; if they were equal, the comparison above would
        // also pass with the student terms.
        QVERIFY(tutor.bodyHtml() != RegistrationAgreement::builtIn(QStringLiteral("student")).bodyHtml());
    }
};

// Runs the tests under a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestAuthController)
#include "tst_auth_controller.moc"
