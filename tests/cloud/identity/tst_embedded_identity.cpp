#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/embedded/embedded_identity_passwords.h"
#include "platform/system/clock.h"
#include "tests/cloud/identity/auth_failure.h"

#include <QtTest>

using cloud::AuthError;
using cloud::EmbeddedIdentity;
using cloud::UserPtr;

namespace {

// Few iterations keep the tests fast; the hash format is the same.
EmbeddedIdentity::Options testOptions()
{
    EmbeddedIdentity::Options options;
    options.passwordIterations = 1000;
    options.useKeychain = false;
    return options;
}

}  // namespace

class TestEmbeddedIdentity : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<platform::ManualClock> clock;
    std::unique_ptr<EmbeddedIdentity> identity;

    std::unique_ptr<EmbeddedIdentity> open() { return awaitTask(EmbeddedIdentity::open(folder->path(), testOptions())); }
    QString createAccount(const QString& email, const QString& password = QStringLiteral("secret1"))
    {
        return awaitTask(identity->createAccount(email, password, QStringLiteral("Ana Beridze"), true));
    }
    UserPtr signIn(const QString& email, const QString& password = QStringLiteral("secret1"))
    {
        return awaitTask(identity->signInWithEmailAndPassword(email, password));
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        platform::setClock(clock.get());
        identity = open();
    }

    void cleanup()
    {
        identity.reset();
        platform::setClock(nullptr);
    }

    void signInFailures_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("malformed address") << "ana.example.com" << "secret1" << "invalid-email";
        QTest::newRow("no dot in domain") << "ana@example" << "secret1" << "invalid-email";
        QTest::newRow("unknown account") << "nobody@example.com" << "secret1" << "user-not-found";
        QTest::newRow("wrong password") << "ana@example.com" << "secret2" << "wrong-password";
        QTest::newRow("disabled account") << "off@example.com" << "secret1" << "user-disabled";
    }
    void signInFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        createAccount(QStringLiteral("ana@example.com"));
        identity->setDisabled(createAccount(QStringLiteral("off@example.com")), true);

        QCOMPARE(failureCode(identity->signInWithEmailAndPassword(email, password)), code);
        QVERIFY(!identity->currentUser());
    }

    void createUserFailures_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("malformed address") << "ana@" << "secret1" << "invalid-email";
        QTest::newRow("five characters") << "new@example.com" << "12345" << "weak-password";
        // Five code points, though six UTF-16 units.
        QTest::newRow("five code points") << "new@example.com" << QString::fromUtf8("abcd\U0001F600") << "weak-password";
        QTest::newRow("address taken, other case") << " ANA@Example.com " << "secret1" << "email-already-in-use";
    }
    void createUserFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        createAccount(QStringLiteral("ana@example.com"));

        QCOMPARE(failureCode(identity->createUserWithEmailAndPassword(email, password)), code);
        QVERIFY(!identity->currentUser());
    }

    void createUserSignsInUnverified()
    {
        QList<UserPtr> events;
        const auto registration = identity->authStateChanges(this, [&](const UserPtr& user) { events.append(user); });
        QTRY_COMPARE(events.size(), 1);
        QVERIFY(!events.first());

        const UserPtr user = awaitTask(identity->createUserWithEmailAndPassword(
            QStringLiteral("New@Example.com"), QStringLiteral("secret1")));
        QCOMPARE(user->email(), QStringLiteral("new@example.com"));
        QVERIFY(!user->emailVerified());
        QCOMPARE(user->uid().size(), 28);
        QCOMPARE(identity->currentUser(), user);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.last(), user);
    }

    void repeatedWrongPasswordsAreThrottled()
    {
        createAccount(QStringLiteral("ana@example.com"));
        for (int attempt = 0; attempt < EmbeddedIdentity::maxFailedSignIns; ++attempt) {
            QCOMPARE(failureCode(identity->signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                      QStringLiteral("wrong1"))),
                     QStringLiteral("wrong-password"));
            clock->advance(60 * 1000);
        }
        // Even the right password is refused while the failures are recent.
        QCOMPARE(failureCode(identity->signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                  QStringLiteral("secret1"))),
                 QStringLiteral("too-many-requests"));

        // Once the first failure has left the window, one more attempt is allowed.
        clock->advance(EmbeddedIdentity::failedSignInWindowSeconds * 1000 - 4 * 60 * 1000);
        QVERIFY(signIn(QStringLiteral("ana@example.com")));
    }

    // Guesses sent at once are counted as they come, not once each hash is checked: of
    // 300, only as many are evaluated as the throttle allows.
    void concurrentGuessesAreCountedBeforeTheyAreChecked()
    {
        createAccount(QStringLiteral("ana@example.com"));
        std::vector<QCoro::Task<UserPtr>> guesses;
        for (int guess = 0; guess < 300; ++guess) {
            guesses.push_back(identity->signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                   QStringLiteral("guess%1").arg(guess)));
        }
        QMap<QString, int> answers;
        for (QCoro::Task<UserPtr>& guess : guesses)
            ++answers[failureCode(std::move(guess))];
        QCOMPARE(answers.value(QStringLiteral("wrong-password")), EmbeddedIdentity::maxFailedSignIns);
        QCOMPARE(answers.value(QStringLiteral("too-many-requests")), 300 - EmbeddedIdentity::maxFailedSignIns);
    }

    void passwordsAreStoredAsSaltedHashes()
    {
        const QString first = cloud::embedded::hashPassword(QStringLiteral("secret1"), 1000);
        const QString second = cloud::embedded::hashPassword(QStringLiteral("secret1"), 1000);
        QVERIFY(first.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
        QVERIFY(first != second);
        QVERIFY(cloud::embedded::verifyPassword(QStringLiteral("secret1"), first));
        QVERIFY(cloud::embedded::verifyPassword(QStringLiteral("secret1"), second));
        QVERIFY(!cloud::embedded::verifyPassword(QStringLiteral("secret2"), first));
        QVERIFY(!cloud::embedded::verifyPassword(QStringLiteral("secret1"), QStringLiteral("pbkdf2-sha256$1000$$")));
        QVERIFY(!cloud::embedded::verifyPassword(QStringLiteral("secret1"), QStringLiteral("secret1")));
        // A hash stored by an earlier build (PBKDF2-HMAC-SHA256, 1000 rounds, worked out apart
        // from this code) still signs its account in.
        const QString stored =
            QStringLiteral("pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$b20hQ5gwi4VB5BfWcGk4yXJCAVSnXid2Td6rxjzTfvg=");
        QVERIFY(cloud::embedded::verifyPassword(QStringLiteral("secret1"), stored));
        QVERIFY(!cloud::embedded::verifyPassword(QStringLiteral("secret2"), stored));

        createAccount(QStringLiteral("ana@example.com"), QStringLiteral("uniquePassword42"));
        QFile accounts(folder->filePath(QStringLiteral("identity/accounts.json")));
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        QVERIFY(!accounts.readAll().contains("uniquePassword42"));
        QCOMPARE(accounts.permissions() & 0x0077, QFileDevice::Permissions());
    }

    void idTokensExpireAndRefresh()
    {
        createAccount(QStringLiteral("ana@example.com"));
        const UserPtr user = signIn(QStringLiteral("ana@example.com"));
        const QString first = awaitTask(user->getIdToken());
        QCOMPARE(identity->verifyIdToken(first), user->uid());

        clock->advance(30 * 60 * 1000);
        QCOMPARE(awaitTask(user->getIdToken()), first);
        QVERIFY(awaitTask(user->getIdToken(true)) != first);

        // Close to its expiry the cached token is replaced; past it, it is refused.
        clock->advance(26 * 60 * 1000);
        const QString refreshed = awaitTask(user->getIdToken());
        QVERIFY(refreshed != first);
        clock->advance(5 * 60 * 1000);
        QCOMPARE(identity->verifyIdToken(first), std::nullopt);
        QCOMPARE(identity->verifyIdToken(refreshed), user->uid());

        QString tampered = refreshed;
        tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == u'A' ? u'B' : u'A';
        QCOMPARE(identity->verifyIdToken(tampered), std::nullopt);
        QCOMPARE(identity->verifyIdToken(QStringLiteral("not.a.token")), std::nullopt);
    }

    void signedOutUserCannotRefresh()
    {
        createAccount(QStringLiteral("ana@example.com"));
        const UserPtr user = signIn(QStringLiteral("ana@example.com"));
        awaitTask(identity->signOut());
        QVERIFY(!identity->currentUser());
        QCOMPARE(failureCode(user->getIdToken()), QStringLiteral("user-token-expired"));
    }

    void tokensOfDisabledAccountsAreRefused()
    {
        const QString uid = createAccount(QStringLiteral("ana@example.com"));
        const UserPtr user = signIn(QStringLiteral("ana@example.com"));
        const QString token = awaitTask(user->getIdToken());
        identity->setDisabled(uid, true);
        QCOMPARE(identity->verifyIdToken(token), std::nullopt);
        QCOMPARE(failureCode(user->getIdToken(true)), QStringLiteral("user-disabled"));
    }

    void sessionIsRememberedAcrossReopen()
    {
        createAccount(QStringLiteral("ana@example.com"));
        const QString uid = signIn(QStringLiteral("ana@example.com"))->uid();
        identity.reset();

        identity = open();
        const UserPtr restored = awaitTask(identity->firstAuthState());
        QVERIFY(restored);
        QCOMPARE(restored->uid(), uid);
        QCOMPARE(restored->email(), QStringLiteral("ana@example.com"));
        QVERIFY(!awaitTask(restored->getIdToken()).isEmpty());
        const QFile session(folder->filePath(QStringLiteral("identity/session.json")));
        QCOMPARE(session.permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!QFile::exists(folder->filePath(QStringLiteral("identity/session.json.new"))));

        awaitTask(identity->signOut());
        identity.reset();
        identity = open();
        QVERIFY(!awaitTask(identity->firstAuthState()));
    }

    void sessionSurvivesWithKeychainEnabled()
    {
        // Without a secret service (the usual case here) the keychain fails and the
        // session falls back to the owner-only file; with one, the keychain keeps it.
        EmbeddedIdentity::Options options = testOptions();
        options.useKeychain = true;
        identity = awaitTask(EmbeddedIdentity::open(folder->path(), options));
        createAccount(QStringLiteral("ana@example.com"));
        const QString uid = signIn(QStringLiteral("ana@example.com"))->uid();
        identity.reset();

        identity = awaitTask(EmbeddedIdentity::open(folder->path(), options));
        const UserPtr restored = awaitTask(identity->firstAuthState());
        QVERIFY(restored);
        QCOMPARE(restored->uid(), uid);
        awaitTask(identity->signOut());
    }

    void staleSessionIsNotRestored()
    {
        const QString uid = createAccount(QStringLiteral("ana@example.com"));
        signIn(QStringLiteral("ana@example.com"));
        identity->setDisabled(uid, true);
        identity.reset();

        identity = open();
        QVERIFY(!awaitTask(identity->firstAuthState()));
        QVERIFY(!identity->currentUser());
    }

    void emailVerifiedFlagChangesOnReload()
    {
        const UserPtr user = awaitTask(identity->createUserWithEmailAndPassword(
            QStringLiteral("new@example.com"), QStringLiteral("secret1")));
        identity->setEmailVerified(user->uid());
        QVERIFY(!user->emailVerified());
        QVERIFY(identity->account(user->uid())->emailVerified);
        awaitTask(user->reload());
        QVERIFY(user->emailVerified());
    }

    void setPasswordReplacesTheOldOne()
    {
        const QString uid = createAccount(QStringLiteral("ana@example.com"));
        QCOMPARE(failureCode(identity->setPassword(uid, QStringLiteral("short"))), QStringLiteral("weak-password"));
        QCOMPARE(failureCode(identity->setPassword(QStringLiteral("nobody"), QStringLiteral("secret9"))),
                 QStringLiteral("user-not-found"));
        awaitTask(identity->setPassword(uid, QStringLiteral("secret9")));
        QCOMPARE(failureCode(identity->signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                  QStringLiteral("secret1"))),
                 QStringLiteral("wrong-password"));
        QCOMPARE(signIn(QStringLiteral("ana@example.com"), QStringLiteral("secret9"))->uid(), uid);
    }

    void googleCredentialCannotBeVerified()
    {
        QCOMPARE(failureCode(identity->signInWithCredential(cloud::AuthCredential::google(QStringLiteral("eyJ.x.y")))),
                 QStringLiteral("invalid-credential"));
        QVERIFY(!identity->currentUser());
    }

    void removedListenerGetsNoQueuedEvent()
    {
        createAccount(QStringLiteral("ana@example.com"));
        signIn(QStringLiteral("ana@example.com"));
        int calls = 0;
        auto registration = identity->authStateChanges(this, [&](const UserPtr&) { ++calls; });
        QTRY_COMPARE(calls, 1);
        // Signing out queues an event at once; removing the listen before it runs drops it.
        auto signingOut = identity->signOut();
        registration.remove();
        awaitTask(std::move(signingOut));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedIdentity)
#include "tst_embedded_identity.moc"
