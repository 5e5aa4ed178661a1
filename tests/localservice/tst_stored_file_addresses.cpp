/*
 * Checks that attachment addresses stored in chat messages still answer after the local file
 * service starts again, at its old port or at another. The helpers open a data folder on the
 * embedded backend, find the seeded messages with attachments, and read their stored URLs or set
 * them back to an older form. The tests then start and end services over that folder and compare
 * the stored URLs with the current base. The folder is the state that carries over between starts,
 * so the tests end one started service before they start the next. Only the address-to-path table
 * works without a folder.
 */
#include "localservice/embedded_default.h"
#include "localservice/stored_file_addresses.h"
#include "tests/localservice/service_fixture.h"
#include "tests/support/failing_documents.h"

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
    // With no match the reference is a default one; the caller checks for its empty path before
    // using it.
    return {};
}

QUrl storedAddress(const cloud::DocumentReference& message)
{
    // Reads the document again on each call, so a rewrite made in the background shows up in the
    // next call.
    return QUrl(awaitTask(message.get()).get(QStringLiteral("attachment.url")).toString());
}

std::unique_ptr<cloud::CloudApp> openApp(const QString& folder)
{
    cloud::CloudOptions options;
    options.backend = QStringLiteral("embedded");
    options.dataFolder = folder;
    // Opening is repeated for each point at which a start may end, so the password derivation is
    // kept to few iterations, and the system keychain is not used.
    cloud::EmbeddedIdentity::Options identity;
    identity.passwordIterations = 1000;
    identity.useKeychain = false;
    return awaitTask(cloud::CloudApp::open(options, identity));
}

// The seeded messages that carry an attachment, by path.
QStringList attachmentMessages(cloud::CloudApp& app)
{
    // Paths rather than references are collected, because a reference is tied to the app it came
    // from, while the migration test finds the messages with one app and reads them through later
    // ones.
    QStringList paths;
    const cloud::CollectionReference chats = app.embeddedDocuments()->collection(QStringLiteral("group_chats"));
    for (const cloud::DocumentSnapshot& chat : awaitTask(chats.get()).docs) {
        const cloud::CollectionReference messages = chats.doc(chat.id).collection(QStringLiteral("messages"));
        for (const cloud::DocumentSnapshot& message : awaitTask(messages.get()).docs)
            if (message.data.contains(QStringLiteral("attachment")))
                paths.append(message.path);
    }
    return paths;
}

cloud::DocumentReference byPath(cloud::CloudApp& app, const QString& path)
{
    // A path such as "group_chats/a/messages/b" splits into four segments, which name the same
    // message in whichever app is passed in.
    return cloud::DocumentReference(app.embeddedDocuments(), path.split(u'/'));
}

// Whether every one of the messages holds an address at `base` (the background rewrite
// after a start has reached them all).
bool allServedAt(cloud::CloudApp& app, const QStringList& messages, const QUrl& base)
{
    // Only the port is compared. An empty address has port -1 and so counts as not served. An
    // empty list gives true, so the tests first check that there are messages.
    for (const QString& path : messages) {
        const QUrl now(awaitTask(byPath(app, path).get()).get(QStringLiteral("attachment.url")).toString());
        if (now.port() != base.port())
            return false;
    }
    return true;
}

// The status a plain GET of the address answers with.
int statusOf(const QUrl& address)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(address));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The reply makes progress only while an event loop runs, which happens first in the wait, so
    // the spy set up above cannot miss the signal.
    if (!reply->isFinished())
        done.wait(30000);
    // Without an HTTP response the attribute is invalid and converts to 0, so a refused connection
    // or a timeout never passes for a 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// Turns a seeded folder into one as a version before download tokens left it: addresses
// without a token at a port the service no longer has, no base remembered, no token key.
void makeOlderLayout(const QString& folder)
{
    auto app = openApp(folder);
    for (const QString& path : attachmentMessages(*app)) {
        const cloud::DocumentReference message = byPath(*app, path);
        // The whole attachment map is read, changed in one entry and written back, so that its
        // other entries survive the update.
        cloud::ValueMap attachment = awaitTask(message.get()).data.value(QStringLiteral("attachment")).toMap();
        QUrl old(attachment.value(QStringLiteral("url")).toString());
        // A null string removes the query altogether, question mark included; port 1 then stands
        // for a service that is gone.
        old.setQuery(QString());
        old.setPort(1);
        // The migration test compares addresses as fully encoded text to tell which messages were
        // left alone, so they have to be stored in that form here.
        attachment.insert(QStringLiteral("url"), old.toString(QUrl::FullyEncoded));
        awaitTask(message.update({{QStringLiteral("attachment"), attachment}}));
    }
    // The remembered base must have existed, or the seeding start did not do its work; the key's
    // removal is not checked.
    QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("localservice/files-base"))));
    QFile::remove(QDir(folder).filePath(QStringLiteral("localservice/download-token.key")));
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Hidden entries are copied too, and leaving out "." and ".." keeps the recursion from running
    // in circles. The target has to be a fresh folder, as QFile::copy refuses to replace an
    // existing file.
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else
            QVERIFY(QFile::copy(entry.filePath(), target));
    }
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
        // In this form the object is a single escaped segment: "chat_attachments%2Fc%2Fa.pdf"
        // gives "chat_attachments/c/a.pdf", while the last row's unescaped "c/a.pdf" gives
        // nothing.
        QTest::newRow("the storage API's form") << "http://127.0.0.1:9/v0/b/local/o/chat_attachments%2Fc%2Fa.pdf?alt=media&token=x"
                                              << "chat_attachments/c/a.pdf";
        QTest::newRow("the storage API's list") << "http://127.0.0.1:9/v0/b/local/o" << "";
        QTest::newRow("the storage API, a path in segments") << "http://127.0.0.1:9/v0/b/local/o/c/a.pdf" << "";
    }
    void ownObjectPath()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const auto path = cloud::servedObjectPath(QUrl(stored), QUrl("http://192.0.2.7:41000"));
        // A missing result becomes an empty string here, which is what lets one text column hold
        // both outcomes.
        QCOMPARE(path.value_or(QString()), expected);
    }

    // A restart keeps the ports (the document service's too) when they are free; when the
    // port is taken, or the address is from before addresses had tokens, the stored address
    // is rewritten to one that answers.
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

        // Sets one message back to a tokenless address at port 1. The same URL is kept, to be
        // opened later as a program still holding the old address would.
        QUrl old = seeded;
        old.setQuery(QString());
        old.setPort(1);
        cloud::ValueMap attachment = awaitTask(message.get()).data.value(QStringLiteral("attachment")).toMap();
        attachment.insert(QStringLiteral("url"), old.toString());
        awaitTask(message.update({{QStringLiteral("attachment"), attachment}}));
        // The ports are noted while the first service still runs, because its object is gone after
        // the reset.
        const quint16 firstPort = quint16(first->baseUrl().port());
        const QString firstDocuments = cloud::ServiceAddress::read(fixture.folder.path())->grpc;
        first.reset();

        // Both old ports are taken, so the second start has to choose others. This must come after
        // the reset, or the listen calls would fail on ports still in use.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, firstPort));
        QTcpServer documentsSquatter;
        QVERIFY(documentsSquatter.listen(QHostAddress::LocalHost, quint16(firstDocuments.section(u':', -1).toUInt())));
        // The service is announced before the stored addresses are rewritten, in the
        // background; meanwhile the old address opens at the new origin.
        bool announcedAtEachRewrite = true;
        int rewrites = 0;
        // The watch begins before the second start, so that a rewrite during the start is seen as
        // well.
        cloud::ListenerRegistration watch = message.snapshots(
            [&](const cloud::DocumentSnapshot& snapshot) {
                // Port 1 marks the message as it was before the rewrite, so such a snapshot is not
                // counted.
                if (QUrl(snapshot.get(QStringLiteral("attachment.url")).toString()).port() == 1)
                    return;
                ++rewrites;
                // One rewrite seen before the announcement turns the flag false for good.
                announcedAtEachRewrite &= cloud::ServiceAddress::read(fixture.folder.path()).has_value();
            },
            [](const cloud::CloudError&) {});
        std::unique_ptr<localservice::LocalService> second(awaitTask(localservice::startEmbeddedDefault(app)));
        QVERIFY(second->baseUrl().port() != firstPort);
        const QString secondDocuments = cloud::ServiceAddress::read(fixture.folder.path())->grpc;
        QVERIFY(secondDocuments != firstDocuments);
        // This holds whether or not the background rewrite has reached the message, since the old
        // address itself is passed in.
        const QUrl opened = awaitTask(app.embeddedFiles()->openableUrl(old));
        QCOMPARE(opened.port(), second->baseUrl().port());
        QCOMPARE(fixture.send("GET", opened.toString()).status, 200);
        // The flag starts out true, so it says something only once at least one rewrite has been
        // counted.
        QTRY_VERIFY_WITH_TIMEOUT(rewrites > 0, 30000);
        QVERIFY(announcedAtEachRewrite);
        watch.remove();
        const QUrl rewritten = storedAddress(message);
        // The whole URL is compared, token included: opening an old address and rewriting it must
        // lead to the same result.
        QCOMPARE(rewritten, opened);
        QCOMPARE(rewritten.port(), second->baseUrl().port());
        QCOMPARE(rewritten.path(), seeded.path());
        const ServiceFixture::Answer answer = fixture.send("GET", rewritten.toString());
        QCOMPARE(answer.status, 200);
        QVERIFY(!answer.body.isEmpty());

        const quint16 secondPort = quint16(second->baseUrl().port());
        second.reset();
        // This frees the first port too, so the third start has both to choose from and must take
        // the one used last. The stored address then stays as it is, token and all.
        squatter.close();
        std::unique_ptr<localservice::LocalService> third(awaitTask(localservice::startEmbeddedDefault(app)));
        QCOMPARE(third->baseUrl().port(), secondPort);
        QCOMPARE(cloud::ServiceAddress::read(fixture.folder.path())->grpc, secondDocuments);
        QCOMPARE(storedAddress(message), rewritten);
    }

    // A rewrite cut short leaves some messages at its port; the next start finishes it even
    // when it gets the folder's remembered port back, at which nothing would need rewriting
    // but for the messages the cut-short run had reached.
    void aRewriteCutShortIsFinishedAtTheRememberedPort()
    {
        ServiceFixture fixture;
        cloud::CloudApp& app = *fixture.app;
        // The fixture's own service ends first, which leaves the folder to the services started
        // below.
        fixture.service.reset();
        std::unique_ptr<localservice::LocalService> first(awaitTask(localservice::startEmbeddedDefault(app)));
        const QUrl remembered = first->baseUrl();
        const QStringList messages = attachmentMessages(app);
        // One write will succeed and the next will fail, so it takes two messages to have one
        // moved and one left behind.
        QVERIFY(messages.size() >= 2);
        QVERIFY(allServedAt(app, messages, remembered));
        first.reset();
        {
            localservice::LocalService elsewhere(app);
            const QUrl base = elsewhere.listen(QHostAddress(QHostAddress::LocalHost), 0);
            // Passes on one write and then fails, so the refresh moves one message to the new port
            // and throws at the next.
            FailingDocuments ending(*app.embeddedDocuments());
            ending.writesBeforeFailure = 1;
            QVERIFY_THROWS_EXCEPTION(cloud::CloudError, awaitTask(localservice::StoredFileAddresses(fixture.folder.path())
                                                                      .refresh(ending, *app.embeddedFiles(), base)));
            // Shows that a message really was moved away; otherwise the last check would pass with
            // nothing to finish.
            QVERIFY(!allServedAt(app, messages, remembered));
        }

        std::unique_ptr<localservice::LocalService> again(awaitTask(localservice::startEmbeddedDefault(app)));
        // The case under test exists only if the remembered port was regained, so this is checked
        // before waiting for the rewrite.
        QCOMPARE(again->baseUrl(), remembered);
        QTRY_VERIFY_WITH_TIMEOUT(allServedAt(app, messages, remembered), 30000);
    }

    // A folder of the older layout is brought up to date at its first start, once. The
    // start may end after any of its writes (killed, or a write refused): every message is
    // then as it was or up to date, the folder opens, and the next start finishes the work.
    void olderFolderIsMigratedOnceWhereverItsStartEnds()
    {
        // The scopes below close each app before the folder is opened again or copied, so every
        // step works from what was left on disk.
        QTemporaryDir older;
        {
            auto app = openApp(older.path());
            std::unique_ptr<localservice::LocalService> seeding(awaitTask(localservice::startEmbeddedDefault(*app)));
        }
        makeOlderLayout(older.path());
        QStringList messages;
        QHash<QString, QString> olderAddress;
        {
            auto app = openApp(older.path());
            messages = attachmentMessages(*app);
            for (const QString& path : std::as_const(messages))
                olderAddress.insert(path, awaitTask(byPath(*app, path).get()).get(QStringLiteral("attachment.url")).toString());
        }
        QVERIFY(messages.size() >= 2);

        // The bound is inclusive: with two messages, the runs allowing 0 and 1 writes are cut
        // short and the run allowing 2 completes. Each run works on its own copy of the older
        // folder, so none sees another's writes.
        for (int writes = 0; writes <= messages.size(); ++writes) {
            QTemporaryDir runs;
            const QString work = runs.filePath(QStringLiteral("data"));
            copyFolder(older.path(), work);
            {
                auto app = openApp(work);
                localservice::LocalService service(*app);
                const QUrl base = service.listen(QHostAddress(QHostAddress::LocalHost), 0);
                FailingDocuments ending(*app->embeddedDocuments());
                ending.writesBeforeFailure = writes;
                const localservice::StoredFileAddresses addresses(work);
                try {
                    awaitTask(addresses.refresh(ending, *app->embeddedFiles(), base));
                    // The two branches fix where a refresh may end: it completes only when every
                    // message could be written, and throws only when fewer writes were allowed.
                    QCOMPARE(writes, messages.size());
                    // As a start killed after its last write, before it remembered the base.
                    QVERIFY(QFile::remove(QDir(work).filePath(QStringLiteral("localservice/files-base"))));
                } catch (const cloud::CloudError&) {
                    QVERIFY(writes < messages.size());
                }
                int rewritten = 0;
                for (const QString& path : std::as_const(messages)) {
                    const QUrl now(awaitTask(byPath(*app, path).get()).get(QStringLiteral("attachment.url")).toString());
                    // Still the older text, so this message was not reached. Any other address
                    // must be complete, with both the new port and a token; a half-updated one
                    // fails here.
                    if (now.toString(QUrl::FullyEncoded) == olderAddress.value(path))
                        continue;
                    ++rewritten;
                    QCOMPARE(now.port(), base.port());
                    QVERIFY(now.query().startsWith(QStringLiteral("token=")));
                }
                // Ties messages to writes one to one: after a cut at 1 write, exactly one message
                // has changed.
                QCOMPARE(rewritten, writes);
            }

            // The next start, on a fresh process's view of the folder.
            auto app = openApp(work);
            std::unique_ptr<localservice::LocalService> service(awaitTask(localservice::startEmbeddedDefault(*app)));
            QTRY_VERIFY_WITH_TIMEOUT(allServedAt(*app, messages, service->baseUrl()), 30000);
            for (const QString& path : std::as_const(messages)) {
                const QUrl now(awaitTask(byPath(*app, path).get()).get(QStringLiteral("attachment.url")).toString());
                QCOMPARE(now.port(), service->baseUrl().port());
                // The port alone would not show that the token is accepted, so each address is
                // fetched as well.
                QCOMPARE(statusOf(now), 200);
            }
            // Once done, it is not done again.
            const localservice::StoredFileAddresses done(work);
            // The same base and the real documents are used here, so a result other than 0 would
            // mean that a finished folder is worked on again.
            QCOMPARE(awaitTask(done.refresh(*app->embeddedDocuments(), *app->embeddedFiles(), service->baseUrl())), 0);
        }
    }
};

// Creates the application object before the tests run; the network classes and the timed waits
// depend on it for their events.
QTEST_MAIN(TestStoredFileAddresses)
#include "tst_stored_file_addresses.moc"
