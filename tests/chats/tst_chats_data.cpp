/*
 * Runs the chat repository, its controller and the live record lists against a store, file storage
 * and HTTP service supplied by a shared fixture. Writes go in through the store or the repository,
 * come back through listeners, and are compared with fresh queries or with the stored documents.
 * Deliveries arrive through the event loop, so results are awaited with the QTRY macros, and a
 * drain of the loop precedes checks that nothing happened. The fixture lives for the whole run and
 * keeps its documents, so tests use their own collections or chat ids, while switches and recorded
 * requests are reset before each run.
 */
#include "app/api/api_exception.h"
#include "app/common/snapshot_records.h"
#include "platform/system/clock.h"
#include "tests/chats/chats_fixture.h"
#include "tests/workspace/scripted_documents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using cloud::Timestamp;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

// Builds the fields of a chat document. `more` is merged in at the top level, so it can carry
// entries such as the one from lastMessageFrom().
ValueMap chatOf(const QStringList& members, const ValueMap& more = {})
{
    ValueList uids;
    for (const QString& member : members)
        uids.append(member);
    ValueMap data{{"groupName", "Group"}, {"memberUids", uids}};
    data.insert(more);
    return data;
}

// Returns a map holding the `lastMessage` entry itself, ready to pass as `more` to chatOf().
ValueMap lastMessageFrom(const QString& sender, qint64 atSeconds)
{
    return {{"lastMessage", ValueMap{{"text", "hi"}, {"senderUid", sender}, {"at", Timestamp(atSeconds, 0)}}}};
}

QStringList idsOf(const QList<GroupChat>& chats)
{
    QStringList ids;
    for (const GroupChat& chat : chats)
        ids.append(chat.id);
    return ids;
}

// A message without a time shows up as -1, so it stays visible in a comparison instead of
// shortening the list.
QList<qint64> secondsOf(const QList<ChatMessage>& messages)
{
    QList<qint64> seconds;
    for (const ChatMessage& message : messages)
        seconds.append(message.createdAt ? message.createdAt->seconds() : -1);
    return seconds;
}

// Both ends are included: range(6, 35) has 30 values, and a `first` above `last` gives an empty
// list.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> values;
    for (qint64 value = first; value <= last; ++value)
        values.append(value);
    return values;
}

// The ApiException text a task fails with; empty when it succeeds.
QString apiFailureOf(QCoro::Task<void> task)
{
    // Just ApiException is turned into text. Another exception, such as a cloud::CloudError, goes
    // on to the caller, which is why the missing chat in sendIsAllOrNothing() is caught
    // separately. The task is moved because a QCoro task cannot be copied.
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return error.message;
    }
    return {};
}

// The texts of the notes that are shown, live, counting each document read into a record.
cloud::ListenerRegistration watchShownNotes(const cloud::CollectionReference& notes, int& reads, QStringList& shown)
{
    // The callbacks hold references to the caller's `reads` and `shown`. Callers declare both
    // before the registration they store, so the variables are destroyed after it.
    return watchSnapshotRecords<QString>(
        notes.whereEqualTo(QStringLiteral("shown"), true),
        [&reads](const cloud::DocumentSnapshot& note) {
            ++reads;
            return note.data.value(QStringLiteral("text")).toString();
        },
        [&shown](const QList<QString>& texts) { shown = texts; }, {});
}

}  // namespace

// Qt Test runs the slots on one object, so the fixture built in initTestCase() serves them all,
// and documents written by one test or data row are still there in the next.
class TestChatsData : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatsFixture> fixture;

    ChatsRepository& repository() const { return *fixture->repository; }

private Q_SLOTS:
    void initTestCase() { fixture = std::make_unique<ChatsFixture>(); }
    // sendIsAllOrNothing() leaves `failWrites` on and olderMessages() leaves `failReads` on, so
    // both switches are turned off here. Clearing the requests lets a test count from zero.
    void init()
    {
        fixture->documents->failWrites = false;
        fixture->documents->failReads = false;
        fixture->service.requests.clear();
    }

    // A live list reads a document into its record only when the document is new to it or
    // its fields changed; the list follows every change all the same.
    void liveRecordsReadOnlyWhatChanged()
    {
        const cloud::CollectionReference notes = fixture->app->documents().collection(QStringLiteral("snapshot_notes"));
        const auto put = [&](const QString& id, const QString& text, bool shown) {
            awaitTask(notes.doc(id).set({{QStringLiteral("text"), text}, {QStringLiteral("shown"), shown}}));
        };
        for (const char* id : {"n0", "n1", "n2"})
            put(QString::fromLatin1(id), QStringLiteral("note ") + QString::fromLatin1(id), true);
        int reads = 0;
        QStringList shown;
        const cloud::ListenerRegistration listen = watchShownNotes(notes, reads, shown);
        // The first snapshot arrives through the event loop, so the list is awaited. The read
        // count is compared after that, when the delivery has been handled.
        QTRY_COMPARE(shown, (QStringList{"note n0", "note n1", "note n2"}));
        QCOMPARE(reads, 3);

        put(QStringLiteral("n1"), QStringLiteral("changed"), true);
        QTRY_COMPARE(shown, (QStringList{"note n0", "changed", "note n2"}));
        QCOMPARE(reads, 4);

        // Changing `shown` takes n0 out of the query. A document that leaves needs no record, so
        // the count stays at 4.
        put(QStringLiteral("n0"), QStringLiteral("note n0"), false);
        QTRY_COMPARE(shown, (QStringList{"changed", "note n2"}));
        QCOMPARE(reads, 4);

        // Back with the fields it had when it left: read again, as anything new is.
        put(QStringLiteral("n0"), QStringLiteral("note n0"), true);
        QTRY_COMPARE(shown, (QStringList{"note n0", "changed", "note n2"}));
        QCOMPARE(reads, 5);

        // A changed field means a new read, even though this text is the one n1 started with.
        put(QStringLiteral("n1"), QStringLiteral("note n1"), true);
        QTRY_COMPARE(shown, (QStringList{"note n0", "note n1", "note n2"}));
        QCOMPARE(reads, 6);
    }

    // Several documents leaving, coming and changing in one snapshot: each is found again
    // however far it moved in the list, and only what is new or changed is read.
    void liveRecordsFollowSeveralChangesAtOnce()
    {
        const cloud::CollectionReference notes = fixture->app->documents().collection(QStringLiteral("batched_notes"));
        const auto note = [](const QString& text, bool shown) {
            return cloud::ValueMap{{QStringLiteral("text"), text}, {QStringLiteral("shown"), shown}};
        };
        // One batch gives the listener all five documents in a single commit.
        cloud::WriteBatch first = fixture->app->documents().batch();
        for (const char* id : {"n0", "n1", "n2", "n3", "n4"})
            first.set(notes.doc(QString::fromLatin1(id)), note(QString::fromLatin1(id), true));
        awaitTask(first.commit());
        int reads = 0;
        QStringList shown;
        const cloud::ListenerRegistration listen = watchShownNotes(notes, reads, shown);
        QTRY_COMPARE(shown, (QStringList{"n0", "n1", "n2", "n3", "n4"}));
        QCOMPARE(reads, 5);

        // n0 and n1 leave, n3 changes and n5 is new, all in one commit. In the list, n2 moves from
        // index 2 to 0, n3 from 3 to 1 and n4 from 4 to 2.
        awaitTask(fixture->app->documents()
                      .batch()
                      .set(notes.doc(QStringLiteral("n0")), note(QStringLiteral("n0"), false))
                      .set(notes.doc(QStringLiteral("n1")), note(QStringLiteral("n1"), false))
                      .set(notes.doc(QStringLiteral("n3")), note(QStringLiteral("n3 changed"), true))
                      .set(notes.doc(QStringLiteral("n5")), note(QStringLiteral("n5"), true))
                      .commit());
        QTRY_COMPARE(shown, (QStringList{"n2", "n3 changed", "n4", "n5"}));
        // Five reads from the start plus one each for n3 and n5; n2 and n4 moved but kept their
        // records.
        QCOMPARE(reads, 7);
    }

    // A live list hands on its lists in turn, filling again the room of one its listener has
    // let go of: every list handed on is what a fresh query gives at its snapshot, through
    // lists that grow and shrink, and stays so whether the listener keeps only the latest or
    // every list.
    void liveListsHandedOnStayAsTheyWere_data()
    {
        QTest::addColumn<bool>("keepEvery");
        QTest::newRow("the latest kept") << false;
        QTest::newRow("every list kept") << true;
    }
    void liveListsHandedOnStayAsTheyWere()
    {
        QFETCH(bool, keepEvery);
        // Each row has its own collection, since the notes of the first row would otherwise still
        // be there for the second.
        const cloud::CollectionReference notes = fixture->app->documents().collection(
            keepEvery ? QStringLiteral("every_kept_notes") : QStringLiteral("latest_kept_notes"));
        QList<QStringList> handed;  // as handed on, sharing the lists' own room
        QList<QStringList> asThen;  // copies of their texts into room of their own
        QStringList latest;
        const cloud::ListenerRegistration listen = watchSnapshotRecords<QString>(
            notes.whereEqualTo(QStringLiteral("shown"), true),
            [](const cloud::DocumentSnapshot& note) { return note.data.value(QStringLiteral("text")).toString(); },
            [&](const QList<QString>& texts) {
                // QList shares its storage when copied, so holding `texts` here keeps that list's
                // room in use. If a later delivery wrote into it, `handed` would change and differ
                // from `asThen`.
                if (keepEvery)
                    handed.append(texts);
                latest = texts;
                // Filled item by item, because assigning the list would share its storage and hide
                // the very change the test looks for.
                QStringList copy;
                for (const QString& text : texts)
                    copy.append(text);
                asThen.append(copy);
            },
            {});
        // An empty text hides the note.
        const QList<std::pair<QString, QString>> writes{
            {"n1", "one"}, {"n2", "two"}, {"n3", "three"}, {"n2", ""}, {"n1", "uno"},
            {"n4", "four"}, {"n5", "five"}, {"n3", ""}, {"n4", ""}, {"n6", "six"},
        };
        // Each write alters what the query returns, so each one brings a delivery to wait for. The
        // list sizes run 1, 2, 3, 2, 2, 3, 4, 3, 2, 3, which makes the lists both grow and shrink.
        for (const auto& [id, text] : writes) {
            // Counted before the write, because the delivery may already arrive while the write is
            // being awaited.
            const qsizetype before = asThen.size();
            awaitTask(notes.doc(id).set({{QStringLiteral("text"), text}, {QStringLiteral("shown"), !text.isEmpty()}}));
            QTRY_VERIFY(asThen.size() > before);
            QStringList fresh;
            // The same filter is queried afresh, so both the texts and their order must agree with
            // the live list.
            for (const cloud::DocumentSnapshot& note : awaitTask(notes.whereEqualTo(QStringLiteral("shown"), true).get()).docs)
                fresh.append(note.data.value(QStringLiteral("text")).toString());
            QCOMPARE(latest, fresh);
        }
        QCOMPARE(latest, (QStringList{"uno", "five", "six"}));
        if (keepEvery) {
            QCOMPARE(handed.size(), asThen.size());
            // With each list still held, all of them must read as they did on the day of their
            // delivery, not just the last one.
            for (qsizetype i = 0; i < handed.size(); ++i)
                QCOMPARE(handed[i], asThen[i]);
        }
    }

    // A newest-first page shown oldest first, as a conversation is: each new record moves
    // the page along, and the spare list is refilled from where it was. Every list handed on
    // is what a fresh query gives, through records that change between the two deliveries
    // that the spare list skips, pages that move by one or two, and records that leave.
    void pageMovingAlongStaysAsAFreshQuery()
    {
        const cloud::CollectionReference notes = fixture->app->documents().collection(QStringLiteral("paged_notes"));
        // The query keeps the three notes with the highest `n`, highest first.
        const cloud::Query newest = notes.orderBy(QStringLiteral("n"), cloud::Query::Direction::Descending).limit(3);
        const auto text = [](const cloud::DocumentSnapshot& note) { return note.data.value(QStringLiteral("text")).toString(); };
        QStringList latest;
        int deliveries = 0;
        // The last argument rearranges the record pointers in place before a list is handed on.
        // Here it reverses them, so the listener sees the lowest `n` of the page first.
        const cloud::ListenerRegistration listen = watchSnapshotRecords<QString>(
            newest, text,
            [&](const QList<QString>& texts) {
                latest = texts;
                ++deliveries;
            },
            {}, [](std::vector<const QString*>& newestFirst) { std::reverse(newestFirst.begin(), newestFirst.end()); });
        struct Note {
            QString id;
            // The sort key. Writing a note again with the same `n` changes it in place, while a
            // different one moves it within the page or out of it.
            int n;
            QString text;
        };
        // Each step one batch.
        const QList<QList<Note>> steps{
            {{"a", 1, "a"}}, {{"b", 2, "b"}}, {{"c", 3, "c"}},
            {{"d", 4, "d"}},                    // moves along by one
            {{"e", 5, "e"}},                    // and again
            {{"d", 4, "d2"}},                   // the middle changes
            {{"f", 6, "f"}},                    // moves along, after a change the spare list missed
            {{"f", 0, "f"}},                    // the newest leaves: an older one comes back first
            {{"g", 7, "g"}, {"h", 8, "h"}},     // moves along by two
            {{"e", 5, "e2"}}, {{"e", 5, "e3"}}, // the same record twice in a row
            {{"i", 9, "i"}, {"h", 8, "h2"}},    // moves along and the middle changes at once
        };
        // The page goes a, then a b, a b c, b c d, c d e, c d2 e, d2 e f. Giving f the key 0
        // brings c back: c d2 e. Adding g and h leaves e g h, e changes twice, and the last step
        // ends at g h2 i.
        for (const QList<Note>& step : steps) {
            const int before = deliveries;
            // Notes of one step share a commit, so a step with two new notes moves the page by two
            // at once rather than by one twice.
            cloud::WriteBatch batch = fixture->app->documents().batch();
            for (const Note& note : step)
                batch.set(notes.doc(note.id), {{QStringLiteral("n"), note.n}, {QStringLiteral("text"), note.text}});
            awaitTask(batch.commit());
            QTRY_VERIFY(deliveries > before);
            QStringList fresh;
            // The fresh query is newest first, so prepending turns it into the order the listener
            // receives.
            for (const cloud::DocumentSnapshot& note : awaitTask(newest.get()).docs)
                fresh.prepend(text(note));
            QCOMPARE(latest, fresh);
        }
        QCOMPARE(latest, (QStringList{"g", "h2", "i"}));
    }

    void controllerFollowsTheUsersChats()
    {
        // ana-1 has its last message from ben and counts as unread for ana. ana-2 has one from ana
        // herself, so it does not, but its later time puts it first in the list.
        fixture->putChat("ana-1", chatOf({"ana", "ben"}, lastMessageFrom("ben", 100)));
        fixture->putChat("ana-2", chatOf({"ana"}, lastMessageFrom("ana", 200)));
        fixture->putChat("ben-only", chatOf({"ben"}));
        ChatsController controller(repository());
        QSignalSpy changes(&controller, &DataController::changed);

        controller.start("ana");
        // start() returns before the first snapshot is in: the controller is loading and has not
        // notified yet.
        QVERIFY(controller.loading());
        QCOMPARE(changes.size(), 0);
        QTRY_VERIFY(!controller.loading());
        QCOMPARE(idsOf(controller.chats()), QStringList({"ana-2", "ana-1"}));
        QCOMPARE(controller.unreadCount(), 1);
        QCOMPARE(controller.chatById("ana-1")->memberUids, QStringList({"ana", "ben"}));
        QVERIFY(!controller.chatById("ben-only"));

        // The same user again: nothing is dropped, nothing notified.
        const qsizetype before = changes.size();
        // Starting again for the current user must keep the loaded chats and stay silent, or the
        // list would blink empty.
        controller.start("ana");
        QCOMPARE(idsOf(controller.chats()), QStringList({"ana-2", "ana-1"}));
        QVERIFY(!controller.loading());
        QCOMPARE(changes.size(), before);

        // A new message arrives live.
        fixture->putChat("ana-2", chatOf({"ana"}, lastMessageFrom("ben", 300)));
        // The last message of ana-2 is now from ben, so both of ana's chats are unread.
        QTRY_COMPARE(controller.unreadCount(), 2);

        controller.stop();
        // One notification for the new message and one for stop(), which clears the user and the
        // chats and goes back to loading.
        QCOMPARE(changes.size(), before + 2);
        QVERIFY(controller.chats().isEmpty());
        QVERIFY(controller.loading());
        QVERIFY(!controller.uid());
        QCOMPARE(controller.unreadCount(), 0);
        // Stopping when already stopped changes nothing, so no notification follows.
        controller.stop();
        QCOMPARE(changes.size(), before + 2);
    }

    // Events already queued for an earlier user are dropped; a failing query empties the list.
    void staleEventsAndFailures()
    {
        // Here the test itself hands snapshots and errors to the listeners, which lets it deliver
        // one after its listener was removed.
        ScriptedDocuments scripted;
        ChatsRepository scriptedRepository(*fixture->http, scripted, fixture->app->files(), fixture->app->identity());
        ChatsController controller(scriptedRepository);
        QSignalSpy changes(&controller, &DataController::changed);

        controller.start("ana");
        // Taken before the second start(), because after that the latest listener is the one for
        // ben.
        const auto anaListen = scripted.latest("group_chats", "memberUids");
        controller.start("ben");
        const auto benListen = scripted.latest("group_chats", "memberUids");
        QVERIFY(anaListen->removed);
        // This stands for a snapshot that was on its way when the user changed. It must neither
        // notify nor end the loading state that belongs to ben.
        anaListen->deliver({{"stale", chatOf({"ana"})}});
        QCOMPARE(changes.size(), 0);
        QVERIFY(controller.loading());

        benListen->deliver({{"ben-1", chatOf({"ben"})}});
        // No waiting is needed, as the scripted delivery has taken effect when the call returns.
        QCOMPARE(idsOf(controller.chats()), QStringList{"ben-1"});
        benListen->fail();
        // One notification for the delivered list and one for the failure. The failure also ends
        // loading, so a user interface would not wait forever.
        QCOMPARE(changes.size(), 2);
        QVERIFY(controller.chats().isEmpty());
        QVERIFY(!controller.loading());

        controller.stop();
        // After stop() even the listener that was current a moment ago is ignored.
        benListen->deliver({{"ben-1", chatOf({"ben"})}});
        QVERIFY(controller.chats().isEmpty());
        // One listener for each user; neither the failure nor stop() opened another.
        QCOMPARE(scripted.listenCount(), 2);
    }

    void readMarks()
    {
        fixture->putChat("read-1", chatOf({"cleo", "ben"}, lastMessageFrom("ben", 100)));
        ChatsController controller(repository());

        // Stopped: no user, so no mark.
        controller.markRead("read-1");
        // There is no event to wait for when nothing should happen, so the loop is drained to give
        // a mistaken write the chance to land first.
        test_support_drain();
        QVERIFY(!fixture->chat("read-1").contains("lastReads"));

        controller.start("cleo");
        QTRY_COMPARE(controller.unreadCount(), 1);
        controller.markRead("read-1");
        // The mark is written to the store and comes back through the controller's listener, which
        // is what lowers the count.
        QTRY_COMPARE(controller.unreadCount(), 0);
        QVERIFY(fixture->chat("read-1").value("lastReads").toMap().value("cleo").isTimestamp());
        // A failing mark is dropped without a word.
        controller.markRead("no-such-chat");
        controller.markRead("..");
        test_support_drain();
    }

    void sendWritesMessageAndChatAndNotifies()
    {
        const QString sender = fixture->signIn("dato@example.com");
        fixture->putChat("send-1", chatOf({sender, "ben"}, lastMessageFrom("ben", 100)));
        // Declared before the registration, whose callback writes into it.
        QList<ChatMessage> live;
        const auto listen = repository().watchMessages(
            "send-1", [&live](const QList<ChatMessage>& messages) { live = messages; }, [](const cloud::CloudError&) {});

        // The blanks around the text are there to be trimmed: "hello" is what the message and the
        // chat's preview must hold.
        QCOMPARE(apiFailureOf(repository().sendMessage("send-1", "Dato", "https://x/p.png", "  hello  ", sender)), QString());

        const QList<cloud::DocumentSnapshot> stored = fixture->messagesOf("send-1");
        QCOMPARE(stored.size(), 1);
        const ValueMap message = stored[0].data;
        QCOMPARE(message.value("text").toString(), QStringLiteral("hello"));
        QCOMPARE(message.value("senderUid").toString(), sender);
        QCOMPARE(message.value("senderPhotoURL").toString(), QStringLiteral("https://x/p.png"));
        QVERIFY(!message.contains("attachment"));
        QVERIFY(message.value("createdAt").isTimestamp());
        const ValueMap chat = fixture->chat("send-1");
        QCOMPARE(chat.value("lastMessage").toMap().value("text").toString(), QStringLiteral("hello"));
        QCOMPARE(chat.value("lastMessage").toMap().value("senderName").toString(), QStringLiteral("Dato"));
        // The sender's read mark equals the message's own time, so the sender has read up to the
        // message just sent.
        QCOMPARE(chat.value("lastReads").toMap().value(sender), message.value("createdAt"));
        QTRY_COMPARE(live.size(), 1);
        // Awaited separately from the size, since a message can appear in the live list before it
        // has its time.
        QTRY_VERIFY(live[0].createdAt.has_value());

        // The notification may reach the service after sendMessage() has finished, so it is waited
        // for.
        QTRY_COMPARE(fixture->service.requests.size(), 1);
        const ScriptedHttpServer::Request notify = fixture->service.requests[0];
        QCOMPARE(notify.method, QByteArray("POST"));
        QCOMPARE(notify.target, QByteArray("/api/group-chats/notify"));
        QVERIFY(notify.headers.value("authorization").startsWith("Bearer "));
        // "Bearer " has 7 characters, so a size above 10 shows that a token follows it.
        QVERIFY(notify.headers.value("authorization").size() > 10);
        const QJsonObject body = QJsonDocument::fromJson(notify.body).object();
        QCOMPARE(body.value("chatId").toString(), QStringLiteral("send-1"));
        QCOMPARE(body.value("messageId").toString(), stored[0].id);

        // Signed out, the message is still sent, and nobody is told.
        fixture->service.requests.clear();
        fixture->signOut();
        QCOMPARE(apiFailureOf(repository().sendMessage("send-1", "Dato", "", "again", sender)), QString());
        test_support_drain();
        QCOMPARE(fixture->messagesOf("send-1").size(), 2);
        QVERIFY(fixture->service.requests.isEmpty());
    }

    void sendRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ChatAttachment>>("attachment");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("preview");
        const ChatAttachment notes{"https://x/n.pdf", "notes.pdf", "application/pdf", 10};
        const ChatAttachment unnamed{"https://x/n.pdf", "", "application/pdf", 10};
        const QString tooLong = QStringLiteral("Message is empty or too long.");
        const QString longest = QString(2000, u'a');
        // 2002 characters as typed and 2000 once trimmed, so the limit applies to the trimmed text
        // and 2000 itself is allowed.
        QTest::newRow("2000 after trimming") << " " + longest + "\n" << std::optional<ChatAttachment>() << QString() << longest;
        QTest::newRow("2001") << longest + "b" << std::optional<ChatAttachment>() << tooLong << QString();
        QTest::newRow("blanks") << " \t\n " << std::optional<ChatAttachment>() << tooLong << QString();
        // An attachment makes a blank text acceptable. The message stores the empty text, and the
        // chat's preview shows the attachment's name instead.
        QTest::newRow("attachment only") << " " << std::optional(notes) << QString() << QStringLiteral("📎 notes.pdf");
        // Without a name the preview falls back to a general word; the stored attachment keeps its
        // empty name.
        QTest::newRow("unnamed attachment") << "" << std::optional(unnamed) << QString() << QStringLiteral("📎 Attachment");
        QTest::newRow("text with attachment") << "see" << std::optional(notes) << QString() << QStringLiteral("see");
    }
    void sendRules()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<ChatAttachment>, attachment);
        QFETCH(QString, failure);
        QFETCH(QString, preview);
        // The row's tag makes the chat id unique, so messages from one row cannot be counted in
        // another.
        const QString id = QStringLiteral("rules-") + QTest::currentDataTag();
        fixture->putChat(id, chatOf({"eka"}));

        QCOMPARE(apiFailureOf(repository().sendMessage(id, "Eka", "", text, "eka", attachment)), failure);
        const QList<cloud::DocumentSnapshot> stored = fixture->messagesOf(id);
        // A refused message must leave no trace: no message document and no `lastMessage` on the
        // chat.
        if (!failure.isEmpty()) {
            QVERIFY(stored.isEmpty());
            QVERIFY(!fixture->chat(id).contains("lastMessage"));
            return;
        }
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].data.value("text").toString(), text.trimmed());
        // Reading the stored map back through fromMap() checks that what was written is what the
        // reader understands.
        const std::optional<ChatAttachment> kept = ChatAttachment::fromMap(stored[0].data.value("attachment"));
        QCOMPARE(kept.has_value(), attachment.has_value());
        if (kept)
            QCOMPARE(kept->name, attachment->name);
        QCOMPARE(fixture->chat(id).value("lastMessage").toMap().value("text").toString(), preview);
    }

    // The message and the chat update land together or not at all.
    void sendIsAllOrNothing()
    {
        // No chat document to update: the message is not written either, and the store's
        // own error reaches the caller.
        bool notFound = false;
        try {
            awaitTask(repository().sendMessage("missing-chat", "Eka", "", "hi", "eka"));
        } catch (const cloud::CloudError& error) {
            // The kind is checked because other store errors would be caught here as well.
            notFound = error.kind() == cloud::CloudError::Kind::NotFound;
        }
        QVERIFY(notFound);
        QVERIFY(fixture->messagesOf("missing-chat").isEmpty());

        fixture->putChat("broken", chatOf({"eka"}));
        // The chat exists this time and the write itself fails, which reaches the caller as an
        // ApiException with a text for the user. Reads still work, so the stored state can be
        // checked below.
        fixture->documents->failWrites = true;
        QCOMPARE(apiFailureOf(repository().sendMessage("broken", "Eka", "", "hi", "eka")),
                 QStringLiteral("Message not sent. Please try again."));
        QVERIFY(fixture->messagesOf("broken").isEmpty());
        QVERIFY(!fixture->chat("broken").contains("lastMessage"));
    }

    void olderMessages()
    {
        fixture->putChat("paged", chatOf({"eka"}));
        const cloud::CollectionReference messages = fixture->chats().doc("paged").collection("messages");
        // Ids such as m10 sort before m2, so correct results depend on ordering by `createdAt` and
        // not by id.
        for (qint64 second = 1; second <= 35; ++second)
            awaitTask(messages.doc(QStringLiteral("m%1").arg(second))
                          .set({{"text", "t"}, {"senderUid", "eka"}, {"createdAt", Timestamp(second, 0)}}));

        QList<ChatMessage> window;
        const auto listen = repository().watchMessages(
            "paged", [&window](const QList<ChatMessage>& list) { window = list; }, [](const cloud::CloudError&) {});
        // The live window holds the 30 newest of the 35 messages, seconds 6 to 35.
        QTRY_COMPARE(secondsOf(window), range(6, 35));

        // Strictly older than the given time, oldest first.
        QCOMPARE(secondsOf(awaitTask(repository().fetchMessagesBefore("paged", Timestamp(6, 0)))), range(1, 5));
        // All 35 messages are older than 36, yet 30 come back: a page has the same size as the
        // window and takes the newest ones that fit.
        QCOMPARE(secondsOf(awaitTask(repository().fetchMessagesBefore("paged", Timestamp(36, 0)))), range(6, 35));
        QVERIFY(awaitTask(repository().fetchMessagesBefore("paged", Timestamp(1, 0))).isEmpty());

        // Left on at the end of the test; init() turns it off again.
        fixture->documents->failReads = true;
        QString failure;
        try {
            awaitTask(repository().fetchMessagesBefore("paged", Timestamp(6, 0)));
        } catch (const ApiException& error) {
            failure = error.message;
        }
        QCOMPARE(failure, QStringLiteral("Could not load older messages."));
    }

    void uploadSizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("failure");
        // Both ends are refused: 0 bytes, and 10 * 1024 * 1024 = 10485760 bytes exactly. One byte
        // less is accepted.
        QTest::newRow("empty") << qint64(0) << QStringLiteral("That file looks empty — choose another one.");
        QTest::newRow("just under 10 MiB") << qint64(10485759) << QString();
        QTest::newRow("10 MiB") << qint64(10485760) << QStringLiteral("That file is too large. Choose one under 10 MB.");
    }
    void uploadSizes()
    {
        QFETCH(qint64, size);
        QFETCH(QString, failure);
        QTemporaryDir files;
        QFile file(files.filePath("data.bin"));
        // resize() gives the file its length without the test having to write 10 MiB of content.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        file.close();
        QString failed;
        try {
            const ChatAttachment attachment =
                awaitTask(repository().uploadAttachment("up", "Notes (v2).pdf", file.fileName(), "eka"));
            QCOMPARE(attachment.sizeBytes, size);
        } catch (const ApiException& error) {
            failed = error.message;
        }
        // For an accepted size both texts are empty, so this also fails if an upload was refused
        // unexpectedly.
        QCOMPARE(failed, failure);
    }

    void uploadStoresUnderTheChat()
    {
        // The milliseconds of this clock become the start of the stored object's name, so the
        // paths below can be written out in full.
        const platform::ManualClock clock(QDateTime::fromMSecsSinceEpoch(1700000000123));
        platform::setClock(&clock);
        QTemporaryDir files;
        QFile file(files.filePath("local.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("pdf!") == 4);
        file.close();
        // 301 units whose cut at 300 would split the emoji's surrogate pair.
        const QString longName = QString(299, u'n') + QStringLiteral("😀");

        const ChatAttachment pdf = awaitTask(repository().uploadAttachment("up", "Notes (v2).pdf", file.fileName(), "eka"));
        const ChatAttachment odd = awaitTask(repository().uploadAttachment("up", longName, file.fileName(), "eka"));
        // The clock is a local object, so the pointer to it is cleared before the checks below,
        // which return from the function as soon as one fails.
        platform::setClock(nullptr);

        // The path is built from chat id, uid, the clock's milliseconds and the sanitized name, in
        // which "(" and ")" each became an underscore. The attachment itself keeps the name as
        // given.
        const auto stored = fixture->app->embeddedFiles()->read("chat_attachments/up/eka/1700000000123-Notes _v2_.pdf");
        QVERIFY(stored);
        QCOMPARE(stored->contentType, QStringLiteral("application/pdf"));
        QCOMPARE(pdf.contentType, QStringLiteral("application/pdf"));
        QCOMPARE(pdf.name, QStringLiteral("Notes (v2).pdf"));
        QCOMPARE(pdf.sizeBytes, 4);
        QVERIFY(pdf.url.startsWith("http://127.0.0.1:9/"));

        // The display name ends after 299 units: a cut at 300 would keep half of the emoji, so the
        // whole of it is dropped.
        QCOMPARE(odd.name, QString(299, u'n'));
        // The name has no extension to tell the type from, so the general binary type is used.
        QCOMPARE(odd.contentType, QStringLiteral("application/octet-stream"));
        // The object name comes from the full name rather than the shortened one: the emoji became
        // "_", and the last 80 characters are 79 times "n" and that underscore.
        QVERIFY(fixture->app->embeddedFiles()->read("chat_attachments/up/eka/1700000000123-" + QString(79, u'n') + "_"));

        // A chat id that cannot be a path segment fails in the file store.
        QString failure;
        try {
            awaitTask(repository().uploadAttachment("..", "a.pdf", file.fileName(), "eka"));
        } catch (const ApiException& error) {
            failure = error.message;
        }
        QCOMPARE(failure, QStringLiteral("Upload failed. Please try again."));
    }

private:
    static void test_support_drain()
    {
        // processEvents() returns once nothing is pending, and handling one event may queue
        // another, so several turns are made. This does not wait for a set time.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
    }
};

// Provides an application object and event loop without a GUI, which the listeners and QTRY macros
// need. The generated moc code is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestChatsData)
#include "tst_chats_data.moc"
