#include "localservice/embedded_default.h"
#include "localservice/stored_file_addresses.h"
#include "tests/localservice/service_fixture.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// The first seeded chat message that carries an attachment.
cloud::DocumentReference messageWithAttachment(cloud::CloudApp& app)
{
    const cloud::CollectionReference chats = app.embeddedDocuments()->collection(QStringLiteral("group_chats"));
    for (const cloud::DocumentSnapshot& chat : awaitTask(chats.get()).docs) {
        const cloud::CollectionReference messages = chats.doc(chat.id).collection(QStringLiteral("messages"));
        for (const cloud::DocumentSnapshot& message : awaitTask(messages.get()).docs)
            if (message.data.contains(QStringLiteral("attachment")))
                return messages.doc(message.id);
    }
    return {};
}

QUrl storedAddress(const cloud::DocumentReference& message)
{
    return QUrl(awaitTask(message.get()).get(QStringLiteral("attachment.url")).toString());
}

}  // namespace

class TestStoredFileAddresses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownObjectPath_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("old port, no token") << "http://127.0.0.1:1/files/chat_attachments%2Fc%2Fu%2Fa.pdf"
                                             << "chat_attachments/c/u/a.pdf";
        QTest::newRow("with a token") << "http://127.0.0.1:9/files/a%20b.png?token=x" << "a b.png";
        QTest::newRow("stored decoded, with a space") << "http://127.0.0.1:9/files/a b.png" << "a b.png";
        QTest::newRow("localhost") << "http://localhost:9/files/a" << "a";
        QTest::newRow("the service's own host") << "http://192.0.2.7:9/files/a" << "a";
        QTest::newRow("another host") << "http://198.51.100.1:9/files/a" << "";
        QTest::newRow("the real file store") << "https://firebasestorage.googleapis.com/files/a" << "";
        QTest::newRow("not a stored file") << "http://127.0.0.1:9/api/token" << "";
        QTest::newRow("no object") << "http://127.0.0.1:9/files/" << "";
        QTest::newRow("not an address") << "files/a" << "";
    }
    void ownObjectPath()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const auto path = localservice::StoredFileAddresses::ownObjectPath(QUrl(stored), QUrl("http://192.0.2.7:41000"));
        QCOMPARE(path.value_or(QString()), expected);
    }

    // A restart keeps the port when it is free; when it is taken, or the address is from
    // before addresses had tokens, the stored address is rewritten to one that answers.
    void attachmentsStayReachableAcrossStarts()
    {
        ServiceFixture fixture;
        cloud::CloudApp& app = *fixture.app;
        std::unique_ptr<localservice::LocalService> first(awaitTask(localservice::startEmbeddedDefault(app)));
        const cloud::DocumentReference message = messageWithAttachment(app);
        QVERIFY(!message.path().isEmpty());
        const QUrl seeded = storedAddress(message);
        QCOMPARE(seeded.port(), first->baseUrl().port());
        QCOMPARE(fixture.send("GET", seeded.toString()).status, 200);

        QUrl old = seeded;
        old.setQuery(QString());
        old.setPort(1);
        cloud::ValueMap attachment = awaitTask(message.get()).data.value(QStringLiteral("attachment")).toMap();
        attachment.insert(QStringLiteral("url"), old.toString());
        awaitTask(message.update({{QStringLiteral("attachment"), attachment}}));
        const quint16 firstPort = quint16(first->baseUrl().port());
        first.reset();

        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, firstPort));
        std::unique_ptr<localservice::LocalService> second(awaitTask(localservice::startEmbeddedDefault(app)));
        QVERIFY(second->baseUrl().port() != firstPort);
        const QUrl rewritten = storedAddress(message);
        QCOMPARE(rewritten.port(), second->baseUrl().port());
        QCOMPARE(rewritten.path(), seeded.path());
        const ServiceFixture::Answer answer = fixture.send("GET", rewritten.toString());
        QCOMPARE(answer.status, 200);
        QVERIFY(!answer.body.isEmpty());

        const quint16 secondPort = quint16(second->baseUrl().port());
        second.reset();
        squatter.close();
        std::unique_ptr<localservice::LocalService> third(awaitTask(localservice::startEmbeddedDefault(app)));
        QCOMPARE(third->baseUrl().port(), secondPort);
        QCOMPARE(storedAddress(message), rewritten);
    }
};

QTEST_MAIN(TestStoredFileAddresses)
#include "tst_stored_file_addresses.moc"
