#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/cloud_error.h"
#include "tests/cloud/documents/await_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace cloud;
using test_support::await;

// The embedded file store: storing, reading back, download addresses, path checks.
class TestFileStore : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        data.emplace();
        files.emplace(data->path());
        source = data->filePath("upload.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG bytes");
    }

    void storedObjectsReadBackWithTheirType()
    {
        const QString object = "chat_attachments/c1/u1/1700000000000-my photo+1.png";
        await(files->putFile(object, source, "image/png"));
        const auto stored = files->read(object);
        QVERIFY(stored);
        QVERIFY(stored->localFilePath.startsWith(data->filePath("files") + "/"));
        QCOMPARE(stored->contentType, QStringLiteral("image/png"));
        QFile copy(stored->localFilePath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("\x89PNG bytes"));

        // Replacing keeps one object with the new type.
        await(files->putFile(object, source, "application/octet-stream"));
        QCOMPARE(files->read(object)->contentType, QStringLiteral("application/octet-stream"));

        files->setDownloadBase(QUrl("http://127.0.0.1:8123/"));
        const QUrl url = await(files->downloadUrl(object));
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://127.0.0.1:8123/files/chat_attachments%2Fc1%2Fu1%2F1700000000000-my%20photo%2B1.png"));
        const QString segment = url.toString(QUrl::FullyEncoded).section('/', -1);
        QCOMPARE(QUrl::fromPercentEncoding(segment.toLatin1()), object);
    }

    void failuresAreFileStoreErrors_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("localFileExists");
        QTest::addColumn<bool>("downloadBaseSet");
        QTest::newRow("empty path") << "" << true << true;
        QTest::newRow("empty segment") << "a//b" << true << true;
        QTest::newRow("leading slash") << "/etc/x" << true << true;
        QTest::newRow("parent segment") << "a/../../x" << true << true;
        QTest::newRow("current segment") << "a/./b" << true << true;
        QTest::newRow("backslash") << "a\\..\\b" << true << true;
        QTest::newRow("control character") << "a/b\n" << true << true;
        QTest::newRow("content-type name") << "a/b.content-type" << true << true;
        QTest::newRow("missing local file") << "a/b" << false << true;
        QTest::newRow("no download base") << "a/b" << true << false;
    }
    void failuresAreFileStoreErrors()
    {
        QFETCH(QString, object);
        QFETCH(bool, localFileExists);
        QFETCH(bool, downloadBaseSet);
        if (downloadBaseSet)
            files->setDownloadBase(QUrl("http://127.0.0.1:8123"));
        try {
            await(files->putFile(object, localFileExists ? source : data->filePath("none.png"), "image/png"));
            await(files->downloadUrl(object));
            QFAIL("accepted");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::FileStore);
            QCOMPARE(error.kindName(), QStringLiteral("file-store error"));
        }
        if (downloadBaseSet)  // every other row fails before storing anything
            QVERIFY(!files->read(object));
    }

    void downloadOfAMissingObjectFails()
    {
        files->setDownloadBase(QUrl("http://127.0.0.1:8123"));
        QVERIFY_THROWS_EXCEPTION(CloudError, await(files->downloadUrl("chat_attachments/c1/u1/none.png")));
        QVERIFY(!files->read("chat_attachments/c1/u1/none.png"));
    }

    void linksCannotLeadOutOfTheStore()
    {
        QTemporaryDir outside;
        QFile secret(outside.filePath("secret"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("private");
        secret.close();
        QVERIFY(QDir().mkpath(data->filePath("files")));
        QVERIFY(QFile::link(outside.path(), data->filePath("files/escape")));

        QVERIFY(!files->read("escape/secret"));
        QVERIFY_THROWS_EXCEPTION(CloudError, await(files->putFile("escape/planted", source, "text/plain")));
        QVERIFY(!QFile::exists(outside.filePath("planted")));
    }

private:
    std::optional<QTemporaryDir> data;
    std::optional<EmbeddedFiles> files;
    QString source;
};

QTEST_GUILESS_MAIN(TestFileStore)
#include "tst_file_store.moc"
