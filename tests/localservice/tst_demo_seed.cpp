/*
 * Starts the embedded service on a ServiceFixture and checks what its demo seed leaves behind:
 * accounts that can sign in, documents, an attachment served over HTTP, and a printed account
 * list. A manual clock is installed before each test, since one check asks whether a lesson is
 * running at the current time. Seeding must happen once, so two tests repeat the start or the
 * seeding on the same app and compare. The loader tests need no service: they write the two JSON
 * files into a temporary folder and expect a SeedError.
 */
#include "localservice/demo_seed.h"
#include "localservice/embedded_default.h"
#include "platform/system/clock.h"
#include "platform/system/settings.h"
#include "tests/localservice/service_fixture.h"

#include <QtTest>

namespace {

// Reaches top-level collections only; the messages of a chat lie below a document and are fetched
// by their full path in the test. The list is returned by value, so a range-based for can loop
// over the call directly.
QList<cloud::DocumentSnapshot> all(cloud::CloudApp& app, const QString& collection)
{
    return awaitTask(app.embeddedDocuments()->collection(collection).get()).docs;
}

// Has to return void, because QVERIFY leaves the function with a plain return when the file cannot
// be opened.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

class TestDemoSeed : public QObject {
    Q_OBJECT

private:
    // Owned here, while platform::setClock() gets a bare pointer. The pointer must therefore be
    // withdrawn before this clock is replaced or destroyed.
    std::unique_ptr<platform::ManualClock> clock;

private Q_SLOTS:
    void init()
    {
        // Half a minute past the hour, so a lesson stored as starting at 10:00 has already begun.
        // Replacing the previous clock is fine at this point, as cleanup() has withdrawn it.
        clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2024, 5, 6), QTime(10, 0, 30)));
        platform::setClock(clock.get());
    }
    void cleanup() { platform::setClock(nullptr); }

    // Walks through the seeded data in one go, because the later checks build on the service
    // started at the top. The last part changes a document and seeds again, so it has to stay
    // behind the checks of the original data.
    void firstStartSeedsTheDemoData()
    {
        ServiceFixture fixture;
        cloud::CloudApp& app = *fixture.app;
        localservice::LocalService* service = awaitTask(localservice::startEmbeddedDefault(app));
        QVERIFY(service);
        // Starting the service also points the siteOrigin setting at its own address.
        QCOMPARE(platform::Settings::instance().string(QStringLiteral("siteOrigin")), service->baseUrl().toString());

        // Without a folder, load() reads the default seed. It gives the expected accounts here and
        // is passed to seedOnce() again further down.
        const localservice::DemoSeed seed = localservice::DemoSeed::load();
        QCOMPARE(seed.accounts().size(), 3);
        for (const localservice::DemoAccount& account : seed.accounts()) {
            // Signing in with the seed's own password shows that the account is usable, and gives
            // the uid under which the profile is stored in "users".
            const cloud::UserPtr user =
                awaitTask(app.identity().signInWithEmailAndPassword(account.email, account.password));
            QVERIFY(user->emailVerified());
            const cloud::DocumentSnapshot profile =
                awaitTask(app.embeddedDocuments()->collection(QStringLiteral("users")).doc(user->uid()).get());
            QCOMPARE(profile.data.value(QStringLiteral("role")).toString(), account.role);
        }

        QCOMPARE(all(app, QStringLiteral("groups")).size(), 3);
        // Collects the colours of groups and lessons together. As a set it ignores repetitions,
        // and the exact comparison below fails for a missing colour as well as for an unexpected
        // one.
        QSet<QString> colours;
        for (const auto& group : all(app, QStringLiteral("groups")))
            colours.insert(group.data.value(QStringLiteral("colour")).toString());
        bool liveNow = false;
        bool cancelled = false;
        for (const auto& lesson : all(app, QStringLiteral("group_lessons"))) {
            colours.insert(lesson.data.value(QStringLiteral("colour")).toString());
            // A lesson keeps its date and time as two texts without a zone. They are joined as
            // local time, which is also how the manual clock was set.
            const QDateTime start(
                QDate::fromString(lesson.data.value(QStringLiteral("scheduledDate")).toString(), QStringLiteral("yyyy-MM-dd")),
                QTime::fromString(lesson.data.value(QStringLiteral("scheduledTime")).toString(), QStringLiteral("HH:mm")));
            // The duration is in minutes: 60 becomes 3600 seconds, so a lesson from 10:00 ends at
            // 11:00.
            const QDateTime end = start.addSecs(lesson.data.value(QStringLiteral("duration")).toInteger() * 60);
            // The start counts and the end does not. At 10:00:30 a lesson from 10:00 to 11:00 is
            // live, while one that ended at 10:00 is not. One scheduled lesson that matches is
            // enough.
            liveNow |= lesson.data.value(QStringLiteral("status")).toString() == QStringLiteral("scheduled")
                       && start <= clock->now() && clock->now() < end;
            cancelled |= lesson.data.value(QStringLiteral("status")).toString() == QStringLiteral("cancelled");
        }
        QVERIFY(liveNow);
        QVERIFY(cancelled);
        QCOMPARE(colours, (QSet<QString>{"orange", "coral", "purple", "green", "blue", "peach", "taupe", "yellow",
                                         "violet", "teal"}));

        const auto messages = awaitTask(app.embeddedDocuments()
                                            ->collection(QStringLiteral("group_chats"))
                                            .doc(QStringLiteral("chat-english-b1"))
                                            .collection(QStringLiteral("messages"))
                                            .get())
                                  .docs;
        const auto withAttachment = std::find_if(messages.cbegin(), messages.cend(), [](const cloud::DocumentSnapshot& m) {
            return m.data.contains(QStringLiteral("attachment"));
        });
        QVERIFY(withAttachment != messages.cend());
        const cloud::ValueMap attachment = withAttachment->data.value(QStringLiteral("attachment")).toMap();
        // Fetches the attachment by the address stored in the message, so the document, the stored
        // file and the file route have to agree, down to the size in bytes.
        const auto served = fixture.send("GET", attachment.value(QStringLiteral("url")).toString());
        QCOMPARE(served.status, 200);
        QCOMPARE(qint64(served.body.size()), attachment.value(QStringLiteral("sizeBytes")).toInteger());

        const auto plans = all(app, QStringLiteral("payment_plans"));
        QCOMPARE(plans.size(), 3);
        // Exactly one plan may be the basic one; none or two would both fail.
        QCOMPARE(std::count_if(plans.cbegin(), plans.cend(),
                               [](const auto& plan) { return plan.data.value(QStringLiteral("isBasic")).toBool(); }),
                 1);
        QSet<QString> paymentStates;
        for (const auto& payment : all(app, QStringLiteral("payments")))
            paymentStates.insert(payment.data.value(QStringLiteral("status")).toString());
        // Both outcomes have to occur among the payments, and no other state may.
        QCOMPARE(paymentStates, (QSet<QString>{"paid", "failed"}));
        const auto subscriptions = all(app, QStringLiteral("subscriptions"));
        QCOMPARE(subscriptions.size(), 1);
        QCOMPARE(subscriptions.first().data.value(QStringLiteral("card")).toMap().value(QStringLiteral("last4")).toString(),
                 QStringLiteral("4242"));
        const auto agreements = all(app, QStringLiteral("registration_agreements"));
        QCOMPARE(agreements.size(), 2);
        // last() depends on the order in which the query returns the collection, so another
        // agreement in the seed can shift which one is checked.
        QCOMPARE(agreements.last().data.value(QStringLiteral("title")).toString(), QStringLiteral("Tutor Terms & Conditions"));

        // A second start leaves the data as it is.
        awaitTask(app.embeddedDocuments()->collection(QStringLiteral("groups")).doc(QStringLiteral("grp-english-b1"))
                      .update({{QStringLiteral("name"), QStringLiteral("Renamed")}}));
        // The result is false when the data is already there. The renamed group is the proof:
        // seeding over it would bring the old name back.
        QVERIFY(!awaitTask(localservice::seedOnce(app, seed)));
        QCOMPARE(awaitTask(app.embeddedDocuments()->collection(QStringLiteral("groups")).doc(QStringLiteral("grp-english-b1")).get())
                     .data.value(QStringLiteral("name")).toString(),
                 QStringLiteral("Renamed"));
        // The test owns the service it was given and deletes it while the fixture, whose app it
        // runs on, is still alive.
        delete service;
    }

    void demoAccountsArePrintedOnlyOnTheFirstStart()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture; it reaches
        // the list only because the list is static.
        static QStringList printed;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { printed.append(message); });
        ServiceFixture fixture;
        // Returns what one start printed. The text is joined before the service is destroyed at
        // the end of the lambda, so messages from shutting down are left out, and the next call
        // clears them.
        const auto start = [&fixture] {
            printed.clear();
            std::unique_ptr<localservice::LocalService> service(
                awaitTask(localservice::startEmbeddedDefault(*fixture.app)));
            return printed.join(u'\n');
        };
        // Both starts use the same app, so the second one finds the data that the first one
        // seeded.
        const QString first = start();
        const QString second = start();
        // The old handler goes back before the first check, because a failing check returns at
        // once and would leave this one installed.
        qInstallMessageHandler(previous);

        // The seed is kept: a loop over accounts() of a temporary seed would read a freed list.
        const localservice::DemoSeed seed = localservice::DemoSeed::load();
        for (const localservice::DemoAccount& account : seed.accounts()) {
            QVERIFY2(first.contains(account.email) && first.contains(account.password), qPrintable(first));
            QVERIFY2(!second.contains(account.password), qPrintable(second));
        }
        // Shows that the second start did print something; otherwise the missing passwords could
        // simply mean that nothing was captured.
        QVERIFY2(second.contains(QStringLiteral("local service at")), qPrintable(second));
    }

    void loaderRejectsMalformedSeeds_data()
    {
        QTest::addColumn<QByteArray>("documents");
        QTest::addColumn<QString>("expected");
        // A valid beginning for the rows that follow. It ends after a comma, and each row adds its
        // "documents" and the closing brace, so the fault lies in that part.
        const QByteArray attachments = R"({"attachments": [], )";
        QTest::newRow("not JSON") << QByteArray("{") << "documents.json, offset";
        QTest::newRow("documents missing") << QByteArray(R"({"attachments": []})") << "\"documents\" must be a list";
        // Collections and documents alternate along a path, so a document needs an even number of
        // segments; "groups" alone names a collection.
        QTest::newRow("odd path") << attachments + R"("documents": [{"path": "groups", "data": {}}]})"
                                  << "documents[0]: \"path\" must name a document";
        QTest::newRow("reserved segment") << attachments + R"("documents": [{"path": "groups/__x__", "data": {}}]})"
                                          << "documents[0]";
        QTest::newRow("unknown directive") << attachments + R"("documents": [{"path": "a/b", "data": {"x": {"$now": 1}}}]})"
                                           << "documents[0].data.x.$now: unknown directive";
        // The accounts file written by the test knows only the key "ana". The expected text also
        // shows how a message leads through lists and maps to the faulty spot.
        QTest::newRow("unknown account") << attachments + R"("documents": [{"path": "a/b", "data": {"x": [{"$uid": "bob"}]}}]})"
                                         << "documents[0].data.x[0].$uid: names no demo account";
        QTest::newRow("fractional day") << attachments + R"("documents": [{"path": "a/b", "data": {"t": {"$time": {"days": 1.5}}}}]})"
                                        << "documents[0].data.t.$time.days: must be a whole number";
        // "ana" is a known key, so the directive itself is sound and the extra member "y" is all
        // that can be refused.
        QTest::newRow("directive with company") << attachments + R"("documents": [{"path": "a/b", "data": {"x": {"$uid": "ana", "y": 1}}}]})"
                                                << "must be alone";
        QTest::newRow("unknown attachment") << attachments + R"("documents": [{"path": "a/b", "data": {"f": {"$attachment": "nope"}}}]})"
                                            << "names no attachment";
        QTest::newRow("data not a map") << attachments + R"("documents": [{"path": "a/b", "data": 3}]})"
                                        << "\"data\" must be an object";
    }
    void loaderRejectsMalformedSeeds()
    {
        QFETCH(QByteArray, documents);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        // This file is valid and the same for each row, so an error must come from documents.json.
        writeFile(folder.filePath(QStringLiteral("accounts.json")),
                  R"({"accounts": [{"key": "ana", "email": "ana@x.test", "password": "secret1", "displayName": "Ana", "role": "student"}]})");
        writeFile(folder.filePath(QStringLiteral("documents.json")), documents);
        try {
            localservice::DemoSeed::load(folder.path());
            QFAIL("the seed was accepted");
        } catch (const localservice::SeedError& error) {
            // Looks for a part of the message only, so a row can name the place, the reason or
            // both.
            QVERIFY2(QString::fromUtf8(error.what()).contains(expected), error.what());
        }
    }

    void loaderRejectsAccountsWithoutRole()
    {
        QTemporaryDir folder;
        // The entry differs from the valid one above only in its role, "admin" instead of
        // "student", and documents.json is valid and empty. The role is thus the one thing left to
        // refuse.
        writeFile(folder.filePath(QStringLiteral("accounts.json")),
                  R"({"accounts": [{"key": "ana", "email": "ana@x.test", "password": "secret1", "displayName": "Ana", "role": "admin"}]})");
        writeFile(folder.filePath(QStringLiteral("documents.json")), R"({"attachments": [], "documents": []})");
        QVERIFY_THROWS_EXCEPTION(localservice::SeedError, localservice::DemoSeed::load(folder.path()));
    }
};

QTEST_GUILESS_MAIN(TestDemoSeed)
#include "tst_demo_seed.moc"
