#include "platform/cloud/cloud_app.h"
#include "tests/cloud/identity/await_task.h"

#include <QtTest>

class TestCloudApp : public QObject {
    Q_OBJECT

private:
    static cloud::CloudOptions embeddedIn(const QString& folder)
    {
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder;
        return options;
    }
    static cloud::EmbeddedIdentity::Options fastIdentity()
    {
        cloud::EmbeddedIdentity::Options options;
        options.passwordIterations = 1000;
        options.useKeychain = false;
        return options;
    }
    static QString openFailure(const cloud::CloudOptions& options)
    {
        try {
            awaitTask(cloud::CloudApp::open(options, fastIdentity()));
        } catch (const cloud::CloudError& error) {
            return error.message();
        }
        return QStringLiteral("(opened)");
    }

private Q_SLOTS:
    void opensTheEmbeddedServices()
    {
        QTemporaryDir folder;
        auto app = awaitTask(cloud::CloudApp::open(embeddedIn(folder.path()), fastIdentity()));
        QVERIFY(app->embeddedIdentity());
        QCOMPARE(&app->identity(), app->embeddedIdentity());
        QCOMPARE(&app->documents(), static_cast<cloud::Documents*>(app->embeddedDocuments()));
        QVERIFY(QDir(folder.filePath(QStringLiteral("identity"))).exists());
        QVERIFY(!awaitTask(app->identity().firstAuthState()));
    }

    void damagedOrLockedDataFolderNamesTheFolder()
    {
        QTemporaryDir folder;
        {
            auto first = awaitTask(cloud::CloudApp::open(embeddedIn(folder.path()), fastIdentity()));
            // The database is locked while another app holds it.
            QVERIFY(openFailure(embeddedIn(folder.path())).contains(QDir::toNativeSeparators(folder.path())));
        }
        QFile accounts(folder.filePath(QStringLiteral("identity/accounts.json")));
        QVERIFY(accounts.open(QIODevice::WriteOnly));
        accounts.write("{ not json");
        accounts.close();
        const QString message = openFailure(embeddedIn(folder.path()));
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder.path())), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("accounts.json")), qPrintable(message));
    }

    // Two programs on one folder, started with their own profiles, each come back as their
    // own user, whichever of them owns the folder; a profile that could leave the folder's
    // file names is refused.
    void signInProfilesRememberTheirOwnUser()
    {
        QTemporaryDir folder;
        const auto signedInAs = [&folder](const QString& profile, const QString& email) {
            cloud::CloudOptions options = embeddedIn(folder.path());
            options.signInProfile = profile;
            auto app = awaitTask(cloud::CloudApp::open(options, fastIdentity()));
            const cloud::UserPtr restored = awaitTask(app->identity().firstAuthState());
            const QString before = restored ? restored->email() : QString();
            if (!email.isEmpty())
                awaitTask(app->identity().signInWithEmailAndPassword(email, QStringLiteral("secret1")));
            return before;
        };
        {
            auto app = awaitTask(cloud::CloudApp::open(embeddedIn(folder.path()), fastIdentity()));
            for (const QString email : {QStringLiteral("tutor@mivora.test"), QStringLiteral("ana@mivora.test")})
                awaitTask(app->embeddedIdentity()->createAccount(email, QStringLiteral("secret1"), email, true));
        }
        QCOMPARE(signedInAs(QStringLiteral("tutor"), QStringLiteral("tutor@mivora.test")), QString());
        QCOMPARE(signedInAs(QStringLiteral("student"), QStringLiteral("ana@mivora.test")), QString());
        QCOMPARE(signedInAs(QStringLiteral("tutor"), QString()), QStringLiteral("tutor@mivora.test"));
        QCOMPARE(signedInAs(QStringLiteral("student"), QString()), QStringLiteral("ana@mivora.test"));
        QCOMPARE(signedInAs(QString(), QString()), QString());

        for (const QString& profile : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(33, u'a')}) {
            cloud::CloudOptions options = embeddedIn(folder.path());
            options.signInProfile = profile;
            QVERIFY2(openFailure(options).contains(QStringLiteral("signInProfile")), qPrintable(profile));
        }
    }

    void unknownBackendIsRefused()
    {
        QTemporaryDir folder;
        cloud::CloudOptions options = embeddedIn(folder.path());
        options.backend = QStringLiteral("firebase");
        QVERIFY(openFailure(options).contains(QStringLiteral("\"firebase\"")));
    }

    void serviceAddressThatDoesNotAnswerIsNamed()
    {
        QTemporaryDir folder;
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        cloud::CloudOptions options = embeddedIn(folder.path());
        options.serviceOrigin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        const QString message = openFailure(options);
        QVERIFY2(message.contains(options.serviceOrigin.toString()), qPrintable(message));
        // Nothing of the data folder was opened meanwhile.
        QVERIFY(!QDir(folder.filePath(QStringLiteral("identity"))).exists());
    }

    void networkBackendOpensWithoutReachingTheNetwork()
    {
        QTemporaryDir folder;
        cloud::CloudOptions options = embeddedIn(folder.path());
        options.backend = QStringLiteral("network");
        options.projectId = QStringLiteral("demo-project");
        options.identityEndpoint = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.documentsEndpoint = QStringLiteral("127.0.0.1:9");
        auto app = awaitTask(cloud::CloudApp::open(options, fastIdentity()));
        QVERIFY(!app->embeddedIdentity());
        QVERIFY(!app->joinedService());
        QVERIFY(!awaitTask(app->identity().firstAuthState()));
        // Signing in then fails as the service being out of reach.
        try {
            awaitTask(app->identity().signInWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
            QFAIL("signed in with no server");
        } catch (const cloud::AuthError& error) {
            QCOMPARE(error.code(), QStringLiteral("network-request-failed"));
        }
    }

    void defaultAppIsReachableOnlyAfterInitialisation()
    {
        QVERIFY(!cloud::CloudApp::hasInstance());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, cloud::CloudApp::instance());
        QTemporaryDir folder;
        cloud::CloudApp* app = awaitTask(cloud::CloudApp::initializeDefault(embeddedIn(folder.path())));
        QCOMPARE(&cloud::CloudApp::instance(), app);
        QCOMPARE(awaitTask(cloud::CloudApp::initializeDefault(embeddedIn(folder.path()))), app);
    }
};

QTEST_GUILESS_MAIN(TestCloudApp)
#include "tst_cloud_app.moc"
