// A Google sign-up or sign-in that succeeds, on real layers: the identity emulator stands for
// the identity service (it takes Google ID tokens without checking their signature, as
// nothing offline can), the embedded document store is served over loopback gRPC, and a
// stand-in browser and token endpoint play Google's side of the desktop flow.

#include "app/api/http_client.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_repository.h"
#include "localservice/documents_grpc/documents_grpc_server.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "tests/accounts/fake_browser.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/cloud/identity/identity_emulator.h"
#include "tests/foundation/scripted_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString projectId = QStringLiteral("demo-mivora");

QByteArray base64Url(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding
                                                                         | QByteArray::OmitTrailingEquals);
}

// What Google's token endpoint hands back for the account: an ID token with its claims
// (the emulator reads them without a signature).
QByteArray googleIdToken(const QString& subject, const QString& email, const QString& name)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                             {QStringLiteral("sub"), subject},
                             {QStringLiteral("email"), email},
                             {QStringLiteral("email_verified"), true},
                             {QStringLiteral("name"), name}};
    return base64Url(header) + '.' + base64Url(claims) + '.';
}

// The account an identity token of the emulator belongs to, read from its claims, as the
// document service reads the real service's tokens once their signature is checked.
std::optional<cloud::VerifiedIdToken> emulatorTokenOwner(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(
                                                           parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
                                   .object();
    const QString uid = claims.value(QStringLiteral("user_id")).toString();
    if (uid.isEmpty())
        return std::nullopt;
    return cloud::VerifiedIdToken{uid, qint64(claims.value(QStringLiteral("exp")).toDouble())};
}

}  // namespace

class TestGoogleSignUp : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    IdentityEmulator emulator;
    std::unique_ptr<cloud::EmbeddedDocuments> store;
    std::unique_ptr<localservice::DocumentsGrpcServer> documentsServer;
    ScriptedHttpServer googleTokens;
    ScriptedHttpServer service;  // takes the sign-in event
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<AuthRepository> repository;
    int accounts = 0;

    std::optional<cloud::ValueMap> profile(const QString& uid) const
    {
        const auto snapshot = awaitTask(store->collection(QStringLiteral("users")).doc(uid).get());
        return snapshot.exists ? std::optional(snapshot.data) : std::nullopt;
    }

    // One successful pass through Google's desktop flow with the given account.
    AppUser signInWithGoogle(const QString& email, const QString& registrationRole, bool forRegistration)
    {
        googleTokens.answerWith(
            {200, QJsonDocument(QJsonObject{{QStringLiteral("id_token"),
                                             QString::fromLatin1(googleIdToken(email, email, QStringLiteral("Tamar Gelashvili")))}})
                      .toJson(QJsonDocument::Compact)});
        FakeBrowser browser;
        browser.redirectWith = {{{"code", "4/granted"}, {"state", "$state"}}};
        AuthController auth(repository.get());
        auth.setRegistrationRole(registrationRole);
        const std::optional<bool> outcome = awaitTask(auth.signInWithGoogle(forRegistration));
        [&] {
            QVERIFY2(outcome == std::optional(true), qPrintable(auth.error().value_or(QString())));
            QCOMPARE(toString(auth.status()), QStringLiteral("AuthStatus.authenticated"));
        }();
        const AppUser user = auth.user().value_or(AppUser{});
        awaitTask(auth.logout());
        return user;
    }

private Q_SLOTS:
    void initTestCase()
    {
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        if (!emulator.start(projectId))
            QSKIP(qPrintable(emulator.problem));

        store = cloud::EmbeddedDocuments::open(folder.filePath(QStringLiteral("store")));
        localservice::DocumentsGrpcServer::Options serverOptions;
        serverOptions.projectId = projectId;
        serverOptions.verifyToken = emulatorTokenOwner;
        documentsServer = localservice::DocumentsGrpcServer::start(*store, serverOptions);

        cloud::CloudOptions options;
        options.backend = QStringLiteral("network");
        options.projectId = projectId;
        options.apiKey = QStringLiteral("fake-api-key");
        options.dataFolder = folder.path();
        options.identityEndpoint = emulator.origin();
        options.documentsEndpoint = documentsServer->address();
        awaitTask(cloud::CloudApp::initializeDefault(options));

        platform::Settings& settings = platform::Settings::instance();
        settings.set(QStringLiteral("googleDesktopSignInEnabled"), true);
        settings.set(QStringLiteral("googleDesktopClientId"), QStringLiteral("client-1.apps"));
        settings.set(QStringLiteral("googleAuthorizationEndpoint"), QStringLiteral("https://accounts.example/o/oauth2/v2/auth"));
        settings.set(QStringLiteral("googleTokenEndpoint"), googleTokens.origin() + QStringLiteral("/token"));
        service.answerWith({200, "{}"});
        http = std::make_unique<HttpClient>(HttpClient::Options{QUrl(service.origin())});
        repository = std::make_unique<AuthRepository>(*http);
    }

    void aGoogleAccountGetsItsProfileOnce_data()
    {
        QTest::addColumn<QString>("registrationRole");
        QTest::addColumn<bool>("forRegistration");
        QTest::addColumn<bool>("signedInBefore");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("termsAccepted");
        QTest::newRow("sign-up as a tutor") << "tutor" << true << false << "tutor" << true;
        QTest::newRow("sign-up as a student") << "student" << true << false << "student" << true;
        QTest::newRow("sign-in of a new account") << "tutor" << false << false << "student" << false;
        QTest::newRow("sign-up of an account with a profile") << "tutor" << true << true << "student" << false;
    }

    // A new account gets the role chosen for the sign-up and the time the terms were
    // accepted (a plain sign-in: a student, no terms); an account that has a profile keeps
    // it as it was.
    void aGoogleAccountGetsItsProfileOnce()
    {
        QFETCH(QString, registrationRole);
        QFETCH(bool, forRegistration);
        QFETCH(bool, signedInBefore);
        const QString email = QStringLiteral("tamar%1@example.com").arg(++accounts);
        std::optional<cloud::ValueMap> before;
        if (signedInBefore)
            before = profile(signInWithGoogle(email, QStringLiteral("student"), false).uid);

        const AppUser user = signInWithGoogle(email, registrationRole, forRegistration);
        QCOMPARE(user.email, email);
        QTEST(user.role, "role");
        const std::optional<cloud::ValueMap> stored = profile(user.uid);
        QVERIFY(stored);
        QTEST(stored->value(QStringLiteral("role")).toString(), "role");
        QTEST(stored->contains(QStringLiteral("termsAcceptedAt")), "termsAccepted");
        if (stored->contains(QStringLiteral("termsAcceptedAt")))
            QVERIFY(stored->value(QStringLiteral("termsAcceptedAt")).isTimestamp());
        if (before)
            QCOMPARE(*stored, *before);
        QVERIFY(!cloud::CloudApp::instance().identity().currentUser());
    }
};

QTEST_MAIN(TestGoogleSignUp)
#include "tst_google_sign_up.moc"
