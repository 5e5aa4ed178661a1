#include "localservice/local_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/network/network_files.h"
#include "platform/cloud/network/network_identity.h"
#include "tests/cloud/identity/await_task.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace cloud;

namespace {

struct Fetched {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

Fetched fetch(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(30000);
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    reply->deleteLater();
    return fetched;
}

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CloudError& error) {
        return error.kindName();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace

// The file store's REST API: the network adapter against the local service.
class TestNetworkFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    std::unique_ptr<CloudApp> app;
    std::unique_ptr<localservice::LocalService> service;
    std::unique_ptr<NetworkIdentity> identity;
    std::unique_ptr<NetworkFiles> files;
    QString source;
    QString objectPath;

private Q_SLOTS:
    void initTestCase()
    {
        CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder.filePath(QStringLiteral("service"));
        EmbeddedIdentity::Options identityOptions;
        identityOptions.passwordIterations = 1000;
        identityOptions.useKeychain = false;
        app = awaitTask(CloudApp::open(options, identityOptions));
        service = std::make_unique<localservice::LocalService>(*app);
        service->listen();

        NetworkIdentity::Options client;
        client.endpoint = {service->baseUrl(), QString()};
        client.sessionFile = folder.filePath(QStringLiteral("session.json"));
        client.useKeychain = false;
        identity = awaitTask(NetworkIdentity::open(client));
        files = std::make_unique<NetworkFiles>(network::StorageEndpoint{service->baseUrl(), QStringLiteral("mivora")},
                                               *identity);
        source = folder.filePath(QStringLiteral("photo.png"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n") + QByteArray(200000, '\x07'));
        file.close();
        const UserPtr ana = awaitTask(
            identity->createUserWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
        // The access rules let a member of a chat upload there under her own uid.
        objectPath = QStringLiteral("chat_attachments/c1/%1/1700000000000-my photo+1.png").arg(ana->uid());
        awaitTask(app->embeddedDocuments()->collection(QStringLiteral("group_chats")).doc(QStringLiteral("c1"))
                      .set({{QStringLiteral("memberUids"), ValueList{ana->uid()}}}));
    }

    void init()
    {
        if (!identity->currentUser())
            awaitTask(identity->signInWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
    }

    void cleanupTestCase()
    {
        files.reset();
        identity.reset();
        service.reset();
    }

    void uploadedObjectDownloadsWithItsType()
    {
        awaitTask(files->putFile(objectPath, source, QStringLiteral("image/png")));
        const QUrl url = awaitTask(files->downloadUrl(objectPath));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));

        const Fetched fetched = fetch(url);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.contentType, QByteArray("image/png"));
        QFile original(source);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.body, original.readAll());

        // The address opens this object only: another token or a changed path is refused.
        // (The token's first character is changed to another one: a fixed replacement would
        // leave the token as it was whenever it already started with that character.)
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"));
        QString changed = token;
        changed[0] = token.front() == u'A' ? u'B' : u'A';
        for (const QString& wrong : {changed, token.chopped(1), token + u'A', QString()}) {
            QUrl forged = url;
            QUrlQuery query(forged);
            query.removeQueryItem(QStringLiteral("token"));
            query.addQueryItem(QStringLiteral("token"), wrong);
            forged.setQuery(query);
            QCOMPARE(fetch(forged).status, 403);
        }
        QUrl other = url;
        other.setPath(url.path(QUrl::FullyEncoded).replace(QStringLiteral("c1"), QStringLiteral("c2")), QUrl::StrictMode);
        QCOMPARE(fetch(other).status, 403);
    }

    // A program joined to the service opens a stored address of the service's own files
    // at the address the service gives now: the port in the stored one may be another
    // program's by then. Any other address opens as it is.
    void storedAddressesOpenWhereTheServiceServesNow()
    {
        awaitTask(files->putFile(objectPath, source, QStringLiteral("image/png")));
        const QUrl earlier(QStringLiteral("http://127.0.0.1:1/files/%1?token=old")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(objectPath))));
        const QUrl now = awaitTask(files->openableUrl(earlier));
        QCOMPARE(now, awaitTask(files->downloadUrl(objectPath)));
        QCOMPARE(fetch(now).status, 200);
        // The storage API's form, which this program stores for its own uploads.
        QUrl earlierOwn = now;
        earlierOwn.setPort(1);
        QCOMPARE(awaitTask(files->openableUrl(earlierOwn)), now);

        const QUrl elsewhere(QStringLiteral("https://files.example/a.png"));
        QCOMPARE(awaitTask(files->openableUrl(elsewhere)), elsewhere);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("upload");
        QTest::newRow("path leaving the store") << "chat_attachments/../../secret" << true << true;
        QTest::newRow("empty segment") << "chat_attachments//a.png" << true << true;
        QTest::newRow("signed out upload") << "chat_attachments/c1/u1/a.png" << false << true;
        QTest::newRow("no such object") << "chat_attachments/c1/u1/missing.png" << true << false;
        QTest::newRow("signed out address") << "chat_attachments/c1/u1/1700000000000-my photo+1.png" << false << false;
    }
    void failures()
    {
        QFETCH(QString, object);
        QFETCH(bool, signedIn);
        QFETCH(bool, upload);
        if (!signedIn)
            awaitTask(identity->signOut());
        const QString kind = upload ? failureOf(files->putFile(object, source, QStringLiteral("image/png")))
                                    : failureOf(files->downloadUrl(object));
        QCOMPARE(kind, QStringLiteral("file-store error"));
    }

    void serverGoneIsAFailure()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        NetworkFiles unreachable({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())), QStringLiteral("b")},
                                 *identity);
        closed.close();
        QCOMPARE(failureOf(unreachable.putFile(QStringLiteral("a/b.png"), source, QStringLiteral("image/png"))),
                 QStringLiteral("file-store error"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkFiles)
#include "tst_network_files.moc"
