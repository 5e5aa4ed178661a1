/*
 * Checks how stored chat documents become records and what is worked out from those records: list
 * order, unread state and upload object names. Documents are built in memory as value maps and
 * passed to the `fromDoc` readers, so no store or network is involved. Much of the input is
 * malformed on purpose, to pin down which fields fall back to a default and which make a whole
 * record disappear. The order tests work on pointers to records, so the containers behind them
 * must keep the records in place while they are sorted.
 */
#include "app/chats/chats_repository.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <list>

using cloud::Timestamp;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

Timestamp at(qint64 seconds, qint64 nanoseconds = 0)
{
    return Timestamp(seconds, nanoseconds);
}

// The name serves as both document id and `groupName`. Without `lastAt` the whole `lastMessage`
// entry is left out, not just its time; without `createdAt` that key is left out too.
GroupChat chat(const QString& name, std::optional<Timestamp> lastAt, std::optional<Timestamp> createdAt = {})
{
    ValueMap data{{"groupName", name}};
    if (lastAt)
        data.insert("lastMessage", ValueMap{{"text", "hi"}, {"senderUid", "tutor"}, {"at", *lastAt}});
    if (createdAt)
        data.insert("createdAt", *createdAt);
    return GroupChat::fromDoc(name, data);
}

// A chat whose last message came from `sender` at `lastAt`, and with `reads` as read marks.
GroupChat chatWith(const QString& sender, const Value& lastAt, const ValueMap& reads)
{
    return GroupChat::fromDoc("c", {{"lastMessage", ValueMap{{"text", "hi"}, {"senderUid", sender}, {"at", lastAt}}},
                                    {"lastReads", reads}});
}

}  // namespace

class TestChatRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupChatReader()
    {
        // Each field has its own fallback. An empty `groupId` gives way to the document id, a
        // numeric name reads as empty, and list entries that are empty or not text are dropped, so
        // four uids become two. A member whose entry is not a map is dropped as well.
        const GroupChat read = GroupChat::fromDoc(
            "chat-1", {{"groupId", ""},
                       {"groupName", 7},
                       {"memberUids", ValueList{"a", "", 3, "b"}},
                       {"members", ValueMap{{"a", ValueMap{{"displayName", "Ana"}}}, {"b", "not a map"}}},
                       {"lastReads", ValueMap{{"a", at(10)}, {"b", nullptr}}},
                       {"createdAt", 1700000000}});
        QCOMPARE(read.groupId, QStringLiteral("chat-1"));
        QCOMPARE(read.groupName, QString());
        QCOMPARE(read.memberUids, QStringList({"a", "b"}));
        QCOMPARE(read.members.keys(), QStringList{"a"});
        QCOMPARE(read.members["a"].displayName, QStringLiteral("Ana"));
        // A mark that is not a time stays, with no time.
        QCOMPARE(read.lastReads.size(), 2);
        QCOMPARE(read.lastReads["a"], std::optional(at(10)));
        QVERIFY(!read.lastReads["b"].has_value());
        // Only a stored timestamp is a time.
        QVERIFY(!read.createdAt.has_value());
        // A `groupId` that is filled in wins over the document id.
        QCOMPARE(GroupChat::fromDoc("chat-2", {{"groupId", "g"}}).groupId, QStringLiteral("g"));
    }

    void lastMessageNeedsTextAndSender_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<bool>("exists");
        QTest::newRow("complete") << Value(ValueMap{{"text", "hi"}, {"senderUid", "a"}}) << true;
        // An empty text counts the same as a missing one: the chat then has no last message at
        // all, rather than one with blank fields.
        QTest::newRow("empty text") << Value(ValueMap{{"text", ""}, {"senderUid", "a"}}) << false;
        QTest::newRow("no sender") << Value(ValueMap{{"text", "hi"}}) << false;
        QTest::newRow("not a map") << Value("hi") << false;
    }
    void lastMessageNeedsTextAndSender()
    {
        QFETCH(Value, stored);
        QFETCH(bool, exists);
        QCOMPARE(GroupChat::fromDoc("c", {{"lastMessage", stored}}).lastMessage.has_value(), exists);
    }

    void attachmentReader_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<qint64>("sizeBytes");
        // The url is filled in here, because without one the attachment does not exist and its
        // size could not be looked at.
        const auto withSize = [](const Value& size) { return Value(ValueMap{{"url", "https://x/a"}, {"sizeBytes", size}}); };
        QTest::newRow("integer") << withSize(2048) << true << qint64(2048);
        // Fractions are cut toward zero, so -2.9 becomes -2 and not -3. Negative sizes pass
        // through the reader unchanged in sign.
        QTest::newRow("fraction truncated") << withSize(-2.9) << true << qint64(-2);
        QTest::newRow("not a number") << withSize(std::nan("")) << true << qint64(0);
        QTest::newRow("infinite") << withSize(std::numeric_limits<double>::infinity()) << true << qint64(0);
        // The largest signed 64-bit value is about 9.22e18. In C++, converting a larger double, an
        // infinity or a NaN to an integer is undefined, so these sizes must be caught before the
        // conversion; they read as 0.
        QTest::newRow("beyond 64 bits") << withSize(1e19) << true << qint64(0);
        QTest::newRow("text") << withSize("12") << true << qint64(0);
        QTest::newRow("no url") << Value(ValueMap{{"url", ""}, {"sizeBytes", 5}}) << false << qint64(0);
        QTest::newRow("not a map") << Value("https://x/a") << false << qint64(0);
    }
    void attachmentReader()
    {
        QFETCH(Value, stored);
        QFETCH(bool, exists);
        QFETCH(qint64, sizeBytes);
        const ChatMessage message = ChatMessage::fromDoc({{"attachment", stored}, {"text", "t"}});
        QCOMPARE(message.attachment.has_value(), exists);
        // The size is compared just for rows that have an attachment, since an empty optional must
        // not be dereferenced.
        if (exists)
            QCOMPARE(message.attachment->sizeBytes, sizeBytes);
    }

    void chatOrder()
    {
        // Chats with a message come first, newest message first (60 before 50). Those without one
        // follow by creation time, newest first, and a chat with neither time comes last.
        const QList<GroupChat> unsorted{
            chat("no time, old", std::nullopt, at(100)),
            chat("older message", at(50)),
            chat("b same created", std::nullopt, at(200, 400000)),
            chat("newer message", at(60)),
            // Created in the same millisecond as "b same created": the name decides.
            chat("a same created", std::nullopt, at(200, 100000)),
            chat("never created", std::nullopt),
        };
        // The pointers refer to elements of `unsorted`, which is const and so keeps its storage
        // while they are in use.
        std::vector<const GroupChat*> sorted;
        for (const GroupChat& each : unsorted)
            sorted.push_back(&each);
        chats::sortInChatOrder(sorted);
        QStringList names;
        for (const GroupChat* each : sorted)
            names.append(each->groupName);
        QCOMPARE(names, QStringList({"newer message", "older message", "a same created", "b same created",
                                     "no time, old", "never created"}));
    }

    // A live list's order, kept from delivery to delivery, against sorting the delivery
    // afresh: after one change, and after undoing it.
    void liveChatOrder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<qint64>("lastAtSeconds");  // -1: a message without its time yet
        // From the starting order a, b, c, d, e, f this takes f from the last place to the first,
        // since 90 is newer than a's 80.
        QTest::newRow("the last chat gets the newest message") << "change" << "f" << qint64(90);
        QTest::newRow("the first chat gets an older message") << "change" << "a" << qint64(10);
        // d now ties with b at 60 seconds, so the time alone cannot place it.
        QTest::newRow("a message at the same time as another's") << "change" << "d" << qint64(60);
        // c and d share the name "Twin" and the time 40; c moves up between a (80) and b (60) and
        // leaves d behind.
        QTest::newRow("a twin's message moves, the same name") << "change" << "c" << qint64(70);
        QTest::newRow("a message not timed yet") << "change" << "b" << qint64(-1);
        // e leaves the chats ordered by creation time and lands between b (60) and c (40).
        QTest::newRow("a chat without messages gets one") << "change" << "e" << qint64(55);
        QTest::newRow("a new chat") << "add" << "g" << qint64(65);
        // The id "0" sorts before "a", so the new record is delivered first and shifts the
        // position of each other record by one.
        QTest::newRow("a new chat without messages") << "add" << "0" << qint64(-1);
        // The seconds are not used when a chat is removed.
        QTest::newRow("a chat leaves") << "remove" << "b" << qint64(0);
    }

    void liveChatOrder()
    {
        QFETCH(QString, change);
        QFETCH(QString, chatId);
        QFETCH(qint64, lastAtSeconds);
        // chat() takes the id from the name, so the id is set afterwards; otherwise the two chats
        // named "Twin" would share one.
        const auto named = [](const QString& id, const QString& name, std::optional<Timestamp> lastAt,
                              std::optional<Timestamp> createdAt = {}) {
            GroupChat made = chat(name, lastAt, createdAt);
            made.id = id;
            return made;
        };
        // In id order, as the store delivers them; the list keeps each record where it is.
        std::list<GroupChat> records{
            named("a", "Alpha", at(80)),
            named("b", "Beta", at(60)),
            named("c", "Twin", at(40)),
            named("d", "Twin", at(40)),
            named("e", "Epsilon", std::nullopt, at(30)),
            named("f", "Zeta", std::nullopt, at(30)),
        };
        chats::LiveChatOrder live;
        // Delivers the current records and returns two id lists. `sorted` is a copy ordered from
        // scratch, while arrange() reorders `given` in place using what `live` kept from earlier
        // deliveries. Both hold the same pointers, so one index serves for both.
        const auto deliver = [&] {
            std::vector<const GroupChat*> given;
            for (const GroupChat& record : records)
                given.push_back(&record);
            std::vector<const GroupChat*> sorted = given;
            chats::sortInChatOrder(sorted);
            live.arrange(given);
            // The kept order, and the order sorted afresh.
            std::pair<QStringList, QStringList> ids;
            for (std::size_t i = 0; i < given.size(); ++i) {
                ids.first.append(given[i]->id);
                ids.second.append(sorted[i]->id);
            }
            return ids;
        };
        const QStringList unchanged{"a", "b", "c", "d", "e", "f"};
        // The first delivery has no earlier order to build on. The times are chosen so that chat
        // order equals id order, which also fixes the twins as c before d.
        QCOMPARE(deliver(), std::pair(unchanged, unchanged));

        const std::optional<Timestamp> lastAt =
            lastAtSeconds < 0 ? std::nullopt : std::optional(at(lastAtSeconds));
        const auto byId = [&](const QString& id) {
            return std::find_if(records.begin(), records.end(), [&](const GroupChat& record) { return record.id == id; });
        };
        if (change == "change") {
            // The record is overwritten where it stands, so the next delivery has the same pointer
            // with different contents. The name and creation time are carried over from `before`,
            // leaving the last message as the one thing that changes.
            const auto changed = byId(chatId);
            const GroupChat before = *changed;
            *changed = named(chatId, before.groupName, lastAt, before.createdAt);
            const auto [kept, sorted] = deliver();
            QCOMPARE(kept, sorted);
            *changed = before;
        } else if (change == "add") {
            // Finds the first record with a greater id, to keep the delivery in id order: "0" goes
            // to the front, and "g" finds none and goes to the end.
            const auto place = std::find_if(records.begin(), records.end(),
                                            [&](const GroupChat& record) { return chatId < record.id; });
            const auto added = records.insert(place, named(chatId, "New", lastAt));
            const auto [kept, sorted] = deliver();
            QCOMPARE(kept, sorted);
            records.erase(added);
        } else {
            const auto removed = byId(chatId);
            const GroupChat before = *removed;
            // erase() returns the position after the removed record, and inserting before it later
            // puts the chat back in its old place. The other list nodes keep their addresses
            // throughout.
            const auto next = records.erase(removed);
            const auto [kept, sorted] = deliver();
            QCOMPARE(kept, sorted);
            records.insert(next, before);
        }
        // The same `live` object has to find its way back to the starting order after the change
        // is undone.
        QCOMPARE(deliver(), std::pair(unchanged, unchanged));
    }

    void isUnread_data()
    {
        QTest::addColumn<GroupChat>("chat");
        QTest::addColumn<bool>("unread");
        // The reader is "me" in each row, and a message sent by "me" is never unread.
        const Value later = at(20);
        QTest::newRow("no last message") << GroupChat::fromDoc("c", {}) << false;
        QTest::newRow("own message") << chatWith("me", later, {}) << false;
        QTest::newRow("never read") << chatWith("you", later, {}) << true;
        // A mark stored as null has no time to compare, so a message that has a time still counts
        // as unread.
        QTest::newRow("pending read mark") << chatWith("you", later, {{"me", nullptr}}) << true;
        // With no message time there is nothing to compare either, and here having a timed mark is
        // enough to count as read.
        QTest::newRow("message without time, read once") << chatWith("you", nullptr, {{"me", at(5)}}) << false;
        QTest::newRow("message without time, never read") << chatWith("you", nullptr, {}) << true;
        QTest::newRow("read at the same time") << chatWith("you", later, {{"me", later}}) << false;
        // 19.999999 s against 20 s. Both would need more than millisecond precision to be told
        // apart from a rounded value, so the comparison must use the full timestamp.
        QTest::newRow("read a microsecond before") << chatWith("you", later, {{"me", at(19, 999999000)}}) << true;
        QTest::newRow("read after") << chatWith("you", later, {{"me", at(21)}}) << false;
    }
    void isUnread()
    {
        QFETCH(GroupChat, chat);
        QFETCH(bool, unread);
        QCOMPARE(ChatsRepository::isUnread(chat, "me"), unread);
    }

    void safeObjectName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("safe stays") << "My notes_v2.final-1.pdf" << "My notes_v2.final-1.pdf";
        // Spaces, letters, digits, dots, dashes and underscores stay. The "(" becomes one
        // underscore, ")," together become one, and so do the two exclamation marks.
        QTest::newRow("runs become one underscore") << "report (final), v2!!.doc" << "report _final_ v2_.doc";
        QTest::newRow("georgian letters") << "ანგარიში.pdf" << "_.pdf";
        // The emoji takes two UTF-16 units, yet gives a single underscore.
        QTest::newRow("emoji is one run") << "a😀b.png" << "a_b.png";
        // Trimming leaves nothing, and an object name must not be empty, so "file" stands in.
        QTest::newRow("blanks only") << "    " << "file";
        QTest::newRow("empty") << "" << "file";
        QTest::newRow("trimmed") << "  a.txt " << "a.txt";
        // The name has 96 + 8 = 104 characters, and 24 are cut from the front. Cutting there keeps
        // the extension.
        QTest::newRow("last 80 kept") << QString(96, u'x') + "1234.pdf" << QString(72, u'x') + "1234.pdf";
    }
    void safeObjectName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, objectName);
        QCOMPARE(ChatsRepository::_safeObjectName(fileName), objectName);
    }
};

QTEST_GUILESS_MAIN(TestChatRecords)
#include "tst_chat_records.moc"
