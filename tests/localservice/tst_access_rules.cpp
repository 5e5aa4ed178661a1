#include "app/api/api_exception.h"
#include "app/api/http_client.h"
#include "app/chats/chats_repository.h"
#include "localservice/rules_table.h"
#include "platform/cloud/access_rules.h"
#include "platform/cloud/documents_wire.h"
#include "tests/localservice/service_fixture.h"

#include <QUuid>
#include <QtTest>

namespace {

// The doors of the document store: another program's, over the service's gRPC API, and the
// serving program's own, in process.
enum class Door { Wire, InProcess };

struct Account {
    QString email;
    QString password;
    QString uid;
    QString token;
};

const QStringList everyone{"ana", "giorgi", "tutor", "rival", "fresh", "nobody"};
const QString mathChat = QStringLiteral("group_chats/chat-math-olympiad");
const QString literatureChat = QStringLiteral("group_chats/chat-georgian-literature");
const QString mathRoom = QStringLiteral("room-les-math-05");

// A rules table's text, written with ' for " to read more easily.
QByteArray table(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

QCoro::Task<QString> fixedToken(QString token)
{
    co_return token;
}

// Whether the failure is the access rules' refusal, as either door reports it: a database
// error (what the program's lists and sheets handle), "permission denied" on the wire.
bool refusedByRules(const std::exception_ptr& failure, QString& why)
{
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::AccessDenied& denied) {
        why = denied.message();
        return denied.kind() == cloud::CloudError::Kind::Database;
    } catch (const cloud::CloudError& error) {
        why = error.message();
        return error.kind() == cloud::CloudError::Kind::Database
               && why.contains(QStringLiteral("permission denied"), Qt::CaseInsensitive);
    } catch (const std::exception& error) {
        why = QString::fromUtf8(error.what());
    }
    return false;
}

void firstSnapshot(const cloud::Query& query)
{
    std::optional<cloud::CloudError> failure;
    bool delivered = false;
    const cloud::ListenerRegistration listen = query.snapshots(
        [&delivered](const cloud::QuerySnapshot&) { delivered = true; },
        [&failure](const cloud::CloudError& error) { failure = error; });
    if (!QTest::qWaitFor([&] { return delivered || failure; }, 30'000))
        throw std::runtime_error("the listen answered nothing");
    if (failure)
        throw *failure;
}

cloud::DocumentReference document(cloud::Documents& store, const QString& path)
{
    return cloud::DocumentReference(&store, path.split(u'/'));
}

}  // namespace

class TestAccessRules : public QObject {
    Q_OBJECT

private:
    using Operation = std::function<void(cloud::Documents&, const QString& self)>;

    std::unique_ptr<ServiceFixture> fixture;
    QHash<QString, Account> accounts;
    QHash<QString, std::shared_ptr<cloud::Documents>> clients;
    QHash<QString, Operation> operations;
    QString attachmentOfAna;

    QString uid(const QString& account) const { return accounts.value(account).uid; }

    Account makeAccount(const QString& email, const QString& password, bool verified)
    {
        Account account{email, password, {}, {}};
        account.uid = awaitTask(fixture->identity().createAccount(email, password, email.section(u'@', 0, 0), verified));
        account.token = awaitTask(fixture->identity().passwordSession(email, password)).idToken;
        return account;
    }

    std::shared_ptr<cloud::Documents> wireClient(const QString& token) const
    {
        cloud::DocumentsClientOptions options;
        options.address = fixture->service->address()->grpc;
        options.projectId = fixture->app->options().projectId;
        options.idToken = [token] { return fixedToken(token); };
        return cloud::documentsWire().connect(options);
    }

    cloud::Documents& through(Door door, const QString& account)
    {
        if (door == Door::Wire) {
            if (!clients.contains(account))
                clients.insert(account, wireClient(accounts.value(account).token));
            return *clients.value(account);
        }
        cloud::EmbeddedIdentity& identity = fixture->identity();
        const Account& who = accounts.value(account);
        const cloud::UserPtr current = identity.currentUser();
        if (who.email.isEmpty())
            awaitTask(identity.signOut());
        else if (!current || current->uid() != who.uid)
            awaitTask(identity.signInWithEmailAndPassword(who.email, who.password));
        return fixture->app->documents();
    }

    // Runs the operation as the account through the door; "" when it passed, else why not
    // (prefixed "refused: " when the rules refused it).
    QString attempt(Door door, const QString& account, const Operation& operation)
    {
        try {
            operation(through(door, account), uid(account).isEmpty() ? QStringLiteral("nobody") : uid(account));
            return {};
        } catch (...) {
            QString why;
            return (refusedByRules(std::current_exception(), why) ? QStringLiteral("refused: ") : QString()) + why;
        }
    }

    // A chat message as the program sends it: the message and the chat's last message and
    // sender's read mark, in one batch.
    // A message id given (as a retried send gives the first attempt's) names the message.
    static void sendMessage(cloud::Documents& store, const QString& chat, const QString& sender,
                            const QString& id = {}, const QString& text = QStringLiteral("hello"))
    {
        cloud::WriteBatch batch = store.batch();
        const cloud::CollectionReference messages = document(store, chat).collection(QStringLiteral("messages"));
        batch.set(id.isEmpty() ? messages.doc() : messages.doc(id),
                  {{"senderUid", sender}, {"senderName", "Someone"}, {"senderPhotoURL", ""},
                   {"text", text}, {"createdAt", cloud::Value::serverTimestamp()}});
        batch.update(document(store, chat),
                     {{"lastMessage", cloud::ValueMap{{"text", text}, {"senderUid", sender},
                                                      {"senderName", "Someone"}, {"at", cloud::Value::serverTimestamp()}}},
                      {"lastReads." + sender, cloud::Value::serverTimestamp()}});
        awaitTask(batch.commit());
    }

    void addOperations()
    {
        const auto get = [](const QString& path) {
            return [path](cloud::Documents& store, const QString& self) {
                awaitTask(document(store, QString(path).replace(QStringLiteral("$self"), self)).get());
            };
        };
        const QString ana = uid("ana");
        const QString tutor = uid("tutor");
        const cloud::Value now = cloud::Value::serverTimestamp();
        operations = {
            {"get own profile", get("users/$self")},
            {"get ana's profile", get("users/" + ana)},
            {"get the math group", get("groups/grp-math-olympiad")},
            {"get the math lesson", get("group_lessons/les-math-05")},
            {"get the math chat", get(mathChat)},
            {"get the tutor's subscription", get("subscriptions/" + tutor)},
            {"get ana's math payment", get("payments/pay-ana-math-1")},
            {"get the student agreement", get("registration_agreements/student")},
            {"get an unlisted collection", get("secrets/one")},
            {"query own groups",
             [](cloud::Documents& store, const QString& self) {
                 awaitTask(store.collection("groups").whereArrayContains("enrolledUids", self).limit(50).get());
             }},
            {"query ana's groups",
             [ana](cloud::Documents& store, const QString&) {
                 awaitTask(store.collection("groups").whereArrayContains("enrolledUids", ana).limit(50).get());
             }},
            {"query every group", [](cloud::Documents& store, const QString&) { awaitTask(store.collection("groups").get()); }},
            {"query own invitations",
             [this](cloud::Documents& store, const QString& self) {
                 const QString email = fixture->identity().account(self) ? fixture->identity().account(self)->email : "x";
                 awaitTask(store.collection("groups").whereArrayContains("inviteEmails", email).limit(50).get());
             }},
            {"query the tutor's lessons",
             [tutor](cloud::Documents& store, const QString&) {
                 awaitTask(store.collection("group_lessons").whereEqualTo("tutorUid", tutor).limit(300).get());
             }},
            {"query own chats",
             [](cloud::Documents& store, const QString& self) {
                 awaitTask(store.collection("group_chats").whereArrayContains("memberUids", self).get());
             }},
            {"read the math chat's messages",
             [](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, mathChat).collection("messages")
                               .orderBy("createdAt", cloud::Query::Direction::Descending).limit(30).get());
             }},
            {"listen to the math chat's messages",
             [](cloud::Documents& store, const QString&) {
                 firstSnapshot(document(store, mathChat).collection("messages")
                                   .orderBy("createdAt", cloud::Query::Direction::Descending).limit(30));
             }},
            {"listen to ana's notifications",
             [ana](cloud::Documents& store, const QString&) {
                 firstSnapshot(store.collection("notifications").whereArrayContains("recipientUids", ana).limit(100));
             }},
            {"query ana's payments",
             [ana](cloud::Documents& store, const QString&) {
                 awaitTask(store.collection("payments").whereEqualTo("payerUid", ana).limit(50).get());
             }},
            {"query the tutor's payments",
             [tutor](cloud::Documents& store, const QString&) {
                 awaitTask(store.collection("payments").whereEqualTo("tutorUid", tutor).limit(50).get());
             }},
            {"query the payment plans", [](cloud::Documents& store, const QString&) { awaitTask(store.collection("payment_plans").get()); }},
            {"send to the math chat", [](cloud::Documents& store, const QString& self) { sendMessage(store, mathChat, self); }},
            {"send to the math chat as ana", [ana](cloud::Documents& store, const QString&) { sendMessage(store, mathChat, ana); }},
            {"send a message again after a lost answer",
             [](cloud::Documents& store, const QString& self) {
                 const QString id = QUuid::createUuid().toString(QUuid::Id128);
                 sendMessage(store, mathChat, self, id);
                 sendMessage(store, mathChat, self, id);
             }},
            {"change the text of a sent message",
             [](cloud::Documents& store, const QString& self) {
                 const QString id = QUuid::createUuid().toString(QUuid::Id128);
                 sendMessage(store, mathChat, self, id);
                 sendMessage(store, mathChat, self, id, QStringLiteral("changed"));
             }},
            {"mark the math chat read",
             [now](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, mathChat).update({{"lastReads." + self, now}}));
             }},
            {"mark the math chat read for ana",
             [now, ana](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, mathChat).update({{"lastReads." + ana, now}}));
             }},
            {"hide a map under own read mark",
             [now](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, mathChat).update({{"lastReads." + self + ".x", now}}));
             }},
            {"replace every read mark with own",
             [now](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, mathChat).update({{"lastReads", cloud::ValueMap{{self, now}}}}));
             }},
            {"get a message by an encoded path", get(mathChat + "%2Fmessages%2Fm01")},
            {"mark a shared notification read",
             [](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, "notifications/ntf-ana-1")
                               .update({{"readUids", cloud::Value::arrayUnion({cloud::Value(self)})}}));
             }},
            {"mark a shared notification read for the tutor",
             [tutor](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, "notifications/ntf-ana-1")
                               .update({{"readUids", cloud::Value::arrayUnion({cloud::Value(tutor)})}}));
             }},
            {"change own role",
             [](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, "users/" + self).set({{"role", "admin"}}, {.merge = true}));
             }},
            {"enrol in the math group",
             [](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, "groups/grp-math-olympiad")
                               .update({{"enrolledUids", cloud::Value::arrayUnion({cloud::Value(self)})}}));
             }},
            {"mark ana's payment paid",
             [](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, "payments/pay-ana-math-1").update({{"status", "paid"}}));
             }},
            {"write the tutor's subscription",
             [tutor](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, "subscriptions/" + tutor).set({{"status", "active"}}, {.merge = true}));
             }},
            {"write the math lesson's diagnostics",
             [now](cloud::Documents& store, const QString&) {
                 awaitTask(document(store, "livekit-log/" + mathRoom)
                               .set({{"sessionId", mathRoom}, {"role", "student"}, {"updatedAt", now}}, {.merge = true}));
             }},
            {"add a diagnostics sample",
             [now](cloud::Documents& store, const QString& self) {
                 awaitTask(document(store, "livekit-log/" + mathRoom).collection("logs").add(
                     {{"sessionId", mathRoom}, {"userId", self}, {"type", "event"}, {"createdAt", now}}));
             }},
        };
    }

    void addRows(const QString& operation, const QStringList& allowed)
    {
        QVERIFY2(operations.contains(operation), qPrintable(operation));
        for (const QString& account : everyone)
            QTest::addRow("%s: %s", qPrintable(account), qPrintable(operation)) << account << operation << allowed.contains(account);
    }

private Q_SLOTS:
    void initTestCase()
    {
        fixture = std::make_unique<ServiceFixture>(ServiceFixture::Served{});
        const std::pair<QString, QString> demo[] = {{"ana", "demo-student-1"}, {"giorgi", "demo-student-2"}, {"tutor", "demo-tutor-1"}};
        for (const auto& [key, password] : demo) {
            const QString email = key + QStringLiteral("@mivora.test");
            accounts.insert(key, Account{email, password, fixture->identity().accountByEmail(email)->uid,
                                         awaitTask(fixture->identity().passwordSession(email, password)).idToken});
        }
        // Another tutor, and an account that registered itself a moment ago.
        accounts.insert("rival", makeAccount("rival@mivora.test", "rival-pass-1", true));
        awaitTask(fixture->app->embeddedDocuments()->collection("users").doc(uid("rival")).set({{"role", "tutor"}}));
        accounts.insert("fresh", makeAccount("fresh@mivora.test", "fresh-pass-1", false));
        accounts.insert("nobody", Account{});
        // An attachment ana sent to the math chat.
        QTemporaryFile file;
        QVERIFY(file.open() && file.write("notes") == 5 && file.flush());
        attachmentOfAna = QStringLiteral("chat_attachments/chat-math-olympiad/%1/1-notes.txt").arg(uid("ana"));
        awaitTask(fixture->app->embeddedFiles()->putFile(attachmentOfAna, file.fileName(), "text/plain"));
        addOperations();
    }
    void cleanupTestCase()
    {
        clients.clear();
        fixture.reset();
    }

    void documentRules_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("allowed");
        const QStringList signedIn{"ana", "giorgi", "tutor", "rival", "fresh"};
        addRows("get own profile", signedIn);
        addRows("get ana's profile", {"ana"});
        addRows("get the math group", {"ana", "tutor", "giorgi"});  // giorgi is invited to it
        addRows("get the math lesson", {"ana", "tutor"});
        addRows("get the math chat", {"ana", "tutor"});
        addRows("get the tutor's subscription", {"tutor"});
        addRows("get ana's math payment", {"ana", "tutor"});
        addRows("get the student agreement", everyone);
        addRows("get an unlisted collection", {});
        addRows("query own groups", signedIn);
        addRows("query ana's groups", {"ana"});
        addRows("query every group", {});
        addRows("query own invitations", signedIn);
        addRows("query the tutor's lessons", {"tutor"});
        addRows("query own chats", signedIn);
        addRows("read the math chat's messages", {"ana", "tutor"});
        addRows("listen to the math chat's messages", {"ana", "tutor"});
        addRows("listen to ana's notifications", {"ana"});
        addRows("query ana's payments", {"ana"});
        addRows("query the tutor's payments", {"tutor"});
        addRows("query the payment plans", signedIn);
        addRows("send to the math chat", {"ana", "tutor"});
        addRows("send to the math chat as ana", {"ana"});
        addRows("send a message again after a lost answer", {"ana", "tutor"});
        addRows("change the text of a sent message", {});
        addRows("mark the math chat read", {"ana", "tutor"});
        addRows("mark the math chat read for ana", {"ana"});
        addRows("hide a map under own read mark", {});
        addRows("replace every read mark with own", {});
        addRows("get a message by an encoded path", {});
        addRows("mark a shared notification read", {"ana", "giorgi"});
        addRows("mark a shared notification read for the tutor", {});
        addRows("change own role", {});
        addRows("enrol in the math group", {});
        addRows("mark ana's payment paid", {});
        addRows("write the tutor's subscription", {});
        addRows("write the math lesson's diagnostics", {"ana", "tutor"});
        addRows("add a diagnostics sample", {"ana", "tutor"});
    }

    // Each case through both doors: what the rules refuse to another program is refused
    // in process too, and the other way round.
    void documentRules()
    {
        QFETCH(QString, account);
        QFETCH(QString, operation);
        QFETCH(bool, allowed);
        for (const Door door : {Door::Wire, Door::InProcess}) {
            const QString outcome = attempt(door, account, operations.value(operation));
            const QString where = door == Door::Wire ? QStringLiteral("over the wire: ") : QStringLiteral("in process: ");
            if (allowed)
                QVERIFY2(outcome.isEmpty(), qPrintable(where + outcome));
            else
                QVERIFY2(outcome.startsWith(QStringLiteral("refused: ")), qPrintable(where + outcome));
        }
    }

    // A batch with one refused write applies none of its writes.
    void refusedWriteFailsTheWholeBatch()
    {
        const auto messages = [this] {
            return awaitTask(fixture->app->embeddedDocuments()->collection("group_chats").doc("chat-math-olympiad")
                                 .collection("messages").get()).size();
        };
        for (const Door door : {Door::Wire, Door::InProcess}) {
            const qsizetype before = messages();
            const QString outcome = attempt(door, "ana", [](cloud::Documents& store, const QString& self) {
                cloud::WriteBatch batch = store.batch();
                batch.set(document(store, mathChat).collection("messages").doc(),
                          {{"senderUid", self}, {"text", "paid"}, {"createdAt", cloud::Value::serverTimestamp()}});
                batch.update(document(store, "payments/pay-ana-math-1"), {{"status", "paid"}});
                awaitTask(batch.commit());
            });
            QVERIFY2(outcome.startsWith(QStringLiteral("refused: ")), qPrintable(outcome));
            QCOMPARE(messages(), before);
        }
    }

    // A listen ends when its reader loses access, as the service changes its records.
    void listenEndsWhenTheReaderLeavesTheChat()
    {
        cloud::EmbeddedDocuments& service = *fixture->app->embeddedDocuments();
        const cloud::DocumentReference chat = service.collection("group_chats").doc("chat-georgian-literature");
        const cloud::ValueList members = awaitTask(chat.get()).data.value("memberUids").toList();
        for (const Door door : {Door::Wire, Door::InProcess}) {
            cloud::Documents& store = through(door, "giorgi");
            int results = 0;
            std::optional<cloud::CloudError> failure;
            const cloud::ListenerRegistration listen = document(store, "group_chats/chat-georgian-literature")
                                                           .collection("messages").limit(5)
                                                           .snapshots([&](const cloud::QuerySnapshot&) { ++results; },
                                                                      [&](const cloud::CloudError& e) { failure = e; });
            QTRY_VERIFY_WITH_TIMEOUT(results > 0, 30'000);
            awaitTask(chat.update({{"memberUids", cloud::ValueList{uid("tutor")}}}));
            awaitTask(service.collection("group_chats").doc("chat-georgian-literature").collection("messages")
                          .doc().set({{"senderUid", uid("tutor")}, {"text", "not for giorgi"}}));
            QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 30'000);
            QCOMPARE(failure->kind(), cloud::CloudError::Kind::Database);
            awaitTask(chat.update({{"memberUids", members}}));
        }
    }

    void listenFollowsTheReadersAccess_data()
    {
        QTest::addColumn<bool>("overTheWire");
        QTest::addColumn<QString>("change");
        for (const bool wire : {true, false}) {
            for (const char* change : {"leaves the chat", "is disabled"})
                QTest::addRow("%s: %s", wire ? "over the wire" : "in process", change) << wire << QString::fromLatin1(change);
        }
    }

    // What a reader was granted is kept until what it rested on changes, and then checked
    // at once: a change that leaves the reader's access (another member's message, which
    // rewrites the chat) keeps the listen; one that takes it away ends the listen with
    // "permission denied" without another message to carry it, and the reader's next send
    // and read are refused, though the rules had just let them through.
    void listenFollowsTheReadersAccess()
    {
        QFETCH(bool, overTheWire);
        QFETCH(QString, change);
        const Door door = overTheWire ? Door::Wire : Door::InProcess;
        cloud::EmbeddedDocuments& service = *fixture->app->embeddedDocuments();
        const cloud::DocumentReference chat = document(service, literatureChat);
        const cloud::ValueMap before = awaitTask(chat.get()).data;
        const auto restore = qScopeGuard([&] {
            fixture->identity().setDisabled(uid("giorgi"), false);
            awaitTask(chat.set(before));
        });
        const auto newest = [](cloud::Documents& store) {
            return document(store, literatureChat).collection("messages").orderBy("createdAt", cloud::Query::Direction::Descending).limit(5);
        };
        cloud::Documents& store = through(door, "giorgi");
        sendMessage(store, literatureChat, uid("giorgi"));
        awaitTask(newest(store).get());
        QList<cloud::QuerySnapshot> results;
        std::optional<cloud::CloudError> failure;
        const cloud::ListenerRegistration listen = newest(store).snapshots(
            [&](const cloud::QuerySnapshot& result) { results.append(result); },
            [&](const cloud::CloudError& error) { failure = error; });
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 30'000);

        sendMessage(service, literatureChat, uid("tutor"), {}, QStringLiteral("still for giorgi"));
        const auto delivered = [&results](const char* text) {
            const auto& newestFive = results.last().docs;
            return std::any_of(newestFive.cbegin(), newestFive.cend(),
                               [text](const cloud::DocumentSnapshot& message) { return message.data.value("text") == cloud::Value(text); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(failure || delivered("still for giorgi"), 30'000);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));

        if (change == QLatin1String("leaves the chat")) {
            cloud::ValueList members = before.value("memberUids").toList();
            members.removeAll(cloud::Value(uid("giorgi")));
            awaitTask(chat.update({{"memberUids", members}}));
        } else {
            fixture->identity().setDisabled(uid("giorgi"), true);
        }
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 30'000);
        // A disabled account's token is refused before the rules are asked over the wire, and
        // the service may notice that first.
        const bool tokenRefused = overTheWire && change == QLatin1String("is disabled");
        QString why;
        QVERIFY2(refusedByRules(std::make_exception_ptr(*failure), why) || tokenRefused, qPrintable(why));
        const QString send = attempt(door, "giorgi", [](cloud::Documents& store, const QString& self) {
            sendMessage(store, literatureChat, self);
        });
        const QString read = attempt(door, "giorgi", [&](cloud::Documents& store, const QString&) { awaitTask(newest(store).get()); });
        const QString refused = tokenRefused ? QString() : QStringLiteral("refused: ");
        QVERIFY2(!send.isEmpty() && send.startsWith(refused), qPrintable(send));
        QVERIFY2(!read.isEmpty() && read.startsWith(refused), qPrintable(read));
    }

    // A reader the rules refused a chat is let in as soon as the service adds them to it.
    void memberAddedToAChatReadsItAtOnce()
    {
        cloud::EmbeddedDocuments& service = *fixture->app->embeddedDocuments();
        const cloud::DocumentReference chat = document(service, mathChat);
        const cloud::ValueMap before = awaitTask(chat.get()).data;
        const auto restore = qScopeGuard([&] { awaitTask(chat.set(before)); });
        for (const Door door : {Door::Wire, Door::InProcess}) {
            const Operation read = operations.value("read the math chat's messages");
            const Operation listen = operations.value("listen to the math chat's messages");
            const Operation send = [](cloud::Documents& store, const QString& self) { sendMessage(store, mathChat, self); };
            QVERIFY(attempt(door, "fresh", read).startsWith(QStringLiteral("refused: ")));
            QVERIFY(attempt(door, "fresh", send).startsWith(QStringLiteral("refused: ")));
            awaitTask(chat.update({{"memberUids", before.value("memberUids").toList() + cloud::ValueList{uid("fresh")}}}));
            QCOMPARE(attempt(door, "fresh", read), QString());
            QCOMPARE(attempt(door, "fresh", listen), QString());
            QCOMPARE(attempt(door, "fresh", send), QString());
            awaitTask(chat.set(before));
        }
    }

    // A self-registered tutor cannot become the tutor of another's lesson, nor get its
    // room token as tutor; its own registration write passes only as the registration
    // sheet makes it.
    void selfRegisteredAccountCannotTakeOverALesson()
    {
        int serial = 0;
        for (const Door door : {Door::Wire, Door::InProcess}) {
            const QString name = QStringLiteral("intruder%1").arg(++serial);
            accounts.insert(name, makeAccount(name + "@mivora.test", "intruder-pass-1", false));
            const auto profile = [](const QString& role, bool verified) {
                return [role, verified](cloud::Documents& store, const QString& self) {
                    awaitTask(document(store, "users/" + self)
                                  .set({{"uid", self}, {"email", "x@mivora.test"}, {"displayName", "X"}, {"role", role},
                                        {"emailVerified", verified}, {"createdAt", cloud::Value::serverTimestamp()},
                                        {"termsAcceptedAt", cloud::Value::serverTimestamp()}},
                                       {.merge = true}));
                };
            };
            QVERIFY(attempt(door, name, profile("tutor", true)).startsWith("refused: "));   // not verified yet
            QVERIFY(attempt(door, name, profile("admin", false)).startsWith("refused: "));  // not offered
            QCOMPARE(attempt(door, name, profile("tutor", false)), QString());
            QVERIFY(attempt(door, name, profile("student", false)).startsWith("refused: "));  // set once

            const Operation hijacks[] = {
                [](cloud::Documents& store, const QString& self) {
                    awaitTask(document(store, "group_lessons/hijack").set({{"roomName", mathRoom}, {"tutorUid", self},
                                                                          {"groupId", "grp-math-olympiad"},
                                                                          {"enrolledUids", cloud::ValueList{self}}}));
                },
                [](cloud::Documents& store, const QString& self) {
                    awaitTask(document(store, "group_lessons/les-math-05").update({{"tutorUid", self}}));
                },
                [](cloud::Documents& store, const QString& self) {
                    awaitTask(document(store, "groups/grp-math-olympiad").update({{"tutorUid", self}}));
                },
            };
            for (const Operation& hijack : hijacks)
                QVERIFY(attempt(door, name, hijack).startsWith("refused: "));
            const auto answer = fixture->send("GET", "/api/token?room=" + mathRoom + "&username=X", {},
                                              accounts.value(name).token);
            QCOMPARE(answer.status, 403);
        }
    }

    void fileAndRoomDoors_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("allowed");
        const std::pair<QString, QStringList> cases[] = {{"upload into the math chat", {"ana", "tutor"}},
                                                         {"overwrite ana's attachment", {"ana"}},
                                                         {"download token of ana's attachment", {"ana", "tutor"}},
                                                         {"room token of the math lesson", {"ana", "tutor"}}};
        for (const auto& [operation, allowed] : cases) {
            for (const QString& account : everyone)
                QTest::addRow("%s: %s", qPrintable(account), qPrintable(operation)) << account << operation << allowed.contains(account);
        }
    }

    void fileAndRoomDoors()
    {
        QFETCH(QString, account);
        QFETCH(QString, operation);
        QFETCH(bool, allowed);
        const QString token = accounts.value(account).token;
        const QString self = uid(account).isEmpty() ? QStringLiteral("nobody") : uid(account);
        const auto upload = [&](const QString& objectPath) {
            return fixture->send("POST", "/v0/b/bucket/o?name=" + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)),
                                 "replaced", token);
        };
        ServiceFixture::Answer answer;
        if (operation == QLatin1String("upload into the math chat"))
            answer = upload(QStringLiteral("chat_attachments/chat-math-olympiad/%1/2-mine.txt").arg(self));
        else if (operation == QLatin1String("overwrite ana's attachment"))
            answer = upload(attachmentOfAna);
        else if (operation == QLatin1String("download token of ana's attachment"))
            answer = fixture->send("GET", "/v0/b/bucket/o/" + QString::fromLatin1(QUrl::toPercentEncoding(attachmentOfAna)),
                                   {}, token);
        else
            answer = fixture->send("GET", "/api/token?room=" + mathRoom + "&username=X", {}, token);
        const int expected = allowed ? 200 : token.isEmpty() ? 401 : 403;
        QCOMPARE(answer.status, expected);
        if (!allowed)
            QVERIFY(!answer.body.contains("downloadTokens") && !answer.body.contains("\"token\""));
        if (operation == QLatin1String("room token of the math lesson") && allowed)
            QCOMPARE(answer.json().value("role").toString(),
                     account == QLatin1String("tutor") ? QStringLiteral("tutor") : QStringLiteral("student"));
    }

    // A refused write reaches the program's own failure path: the message page's text, never
    // a silent success, whichever door the program uses.
    void refusedMessageShowsTheSendFailure()
    {
        HttpClient http(HttpClient::Options{fixture->service->baseUrl()});
        for (const Door door : {Door::Wire, Door::InProcess}) {
            ChatsRepository chats(http, through(door, "giorgi"), fixture->app->files(), fixture->app->identity());
            try {
                awaitTask(chats.sendMessage("chat-math-olympiad", "Giorgi", "", "hi", uid("giorgi"), std::nullopt));
                QFAIL("a message reached a chat its sender is not a member of");
            } catch (const ApiException& failure) {
                QCOMPARE(failure.message, QStringLiteral("Message not sent. Please try again."));
            }
        }
    }

    // A token the service did not sign is nobody's at no door: refused as invalid.
    void foreignTokensAreRefusedAtEveryDoor()
    {
        QTemporaryDir elsewhere;
        cloud::EmbeddedIdentity::Options options;
        options.passwordIterations = 1000;
        options.useKeychain = false;
        const auto other = awaitTask(cloud::EmbeddedIdentity::open(elsewhere.path(), options));
        awaitTask(other->createAccount("ana@mivora.test", "demo-student-1", "Ana", true));
        const QString foreign = awaitTask(other->passwordSession("ana@mivora.test", "demo-student-1")).idToken;

        const std::shared_ptr<cloud::Documents> client = wireClient(foreign);
        try {
            awaitTask(document(*client, "registration_agreements/student").get());
            QFAIL("a foreign token was taken");
        } catch (const cloud::CloudError& error) {
            QVERIFY2(error.message().contains("unauthenticated"), qPrintable(error.message()));
        }
        const QString attachment = QString::fromLatin1(QUrl::toPercentEncoding(attachmentOfAna));
        QCOMPARE(fixture->send("GET", "/v0/b/bucket/o/" + attachment, {}, foreign).status, 401);
        QCOMPARE(fixture->send("POST", "/v0/b/bucket/o?name=" + attachment, "x", foreign).status, 401);
        QCOMPARE(fixture->send("GET", "/api/token?room=" + mathRoom + "&username=Ana", {}, foreign).status, 401);
    }

    // A table with a fault stops the service at its start rather than allow something else
    // than it says.
    void malformedTablesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("not JSON") << table("{'documents': [");
        QTest::newRow("no document rules") << table("{'documents': []}");
        QTest::newRow("unknown condition") << table("{'documents': [{'path': 'a/{b}', 'read': ['everyone']}]}");
        QTest::newRow("unknown test") << table("{'documents': [{'path': 'a/{b}', 'read': [{'callerOf': 'x'}]}]}");
        QTest::newRow("collection path") << table("{'documents': [{'path': 'a/{b}/c', 'read': ['anyone']}]}");
        QTest::newRow("empty segment") << table("{'documents': [{'path': 'a//b', 'read': ['anyone']}]}");
        QTest::newRow("unknown kind of value")
            << table("{'documents': [{'path': 'a/{b}', 'create': {'when': ['signedIn'], 'fields': {'x': 'txt'}}}]}");
        QTest::newRow("required field not offered")
            << table("{'documents': [{'path': 'a/{b}', 'create': {'when': ['signedIn'], 'required': ['y'], 'fields': {'x': 'text'}}}]}");
        QTest::newRow("write rule without condition")
            << table("{'documents': [{'path': 'a/{b}', 'create': {'fields': {'x': 'text'}}}]}");
    }
    void malformedTablesAreRefused()
    {
        QFETCH(QByteArray, table);
        QTemporaryFile file;
        QVERIFY(file.open() && file.write(table) == table.size() && file.flush());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, localservice::RulesTable(*fixture->app->embeddedDocuments(),
                                                                              fixture->identity(), file.fileName()));
    }

    // The program's own uploads and download addresses pass the same rules.
    void inProcessFilesFollowTheRules()
    {
        QTemporaryFile file;
        QVERIFY(file.open() && file.write("x") == 1 && file.flush());
        through(Door::InProcess, "giorgi");
        cloud::Files& files = fixture->app->files();
        QVERIFY_THROWS_EXCEPTION(cloud::AccessDenied, awaitTask(files.downloadUrl(attachmentOfAna)));
        QVERIFY_THROWS_EXCEPTION(cloud::AccessDenied, awaitTask(files.putFile(attachmentOfAna, file.fileName(), "text/plain")));
        through(Door::InProcess, "ana");
        QVERIFY(awaitTask(files.downloadUrl(attachmentOfAna)).isValid());
    }
};

QTEST_GUILESS_MAIN(TestAccessRules)
#include "tst_access_rules.moc"
