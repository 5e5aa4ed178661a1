// The embedded document store with 10,000 documents in a collection: a write until a live
// query's snapshot is delivered, against a raw leveldb put of the same document, in one run.
// Both sides start from what a writer holds before it writes (the document's fields for the
// store, its encoded text for leveldb) and both put it under a fresh random id into a
// database that holds the same 10,000 documents: ids that arrive in order would let leveldb
// insert near its last key and keep its walk in the cache, which new documents' ids never do.
// Then the app's own chat send (the message and the chat's update in one batch, through the
// chats' repository) until the open conversation and the chat list both show it with its
// server time, against a raw leveldb batch of the same two documents.

#include "app/api/http_client.h"
#include "app/chats/chats_controller.h"
#include "bench/side_by_side.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/paths.h"
#include "platform/system/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

using namespace cloud;

namespace {

constexpr int documentCount = 10'000;
constexpr int rounds = 15;
constexpr int writesPerRound = 200;

// The embedded store finishes its tasks without suspending, so a task is done on return.
template <typename T>
void run(QCoro::Task<T> task)
{
    QCoro::waitFor(std::move(task));
}

// The texts and uids of messages from 100 senders.
struct Senders {
    QStringList texts;
    QStringList uids;

    Senders()
    {
        for (int i = 0; i < 1000; ++i)
            texts.append(QStringLiteral("message %1").arg(i));
        for (int i = 0; i < 100; ++i)
            uids.append(QStringLiteral("u%1").arg(i));
    }
};

ValueMap message(int i)
{
    static const Senders senders;
    return {{QStringLiteral("text"), senders.texts[i % senders.texts.size()]},
            {QStringLiteral("senderUid"), senders.uids[i % senders.uids.size()]},
            {QStringLiteral("createdAt"), Timestamp(1'700'000'000 + i, 0)}};
}

QString seededId(int i)
{
    return QStringLiteral("m%1").arg(i, 5, 10, QChar('0'));
}

const std::string collectionPrefix = "group_chats/c1/messages/";
const QString me = QStringLiteral("u1");
// The chats of a student in a dozen groups, and as many of others.
constexpr int chatCount = 24;

ValueMap chatDocument(int i)
{
    const QString owner = i % 2 == 0 ? me : QStringLiteral("u%1").arg(50 + i);
    return {{QStringLiteral("groupName"), QStringLiteral("Group %1").arg(i)},
            {QStringLiteral("memberUids"), ValueList{owner, QStringLiteral("u2"), QStringLiteral("u3")}},
            {QStringLiteral("lastMessage"), ValueMap{{QStringLiteral("text"), QStringLiteral("See you on Monday")},
                                                     {QStringLiteral("senderUid"), QStringLiteral("u2")},
                                                     {QStringLiteral("senderName"), QStringLiteral("Nino")},
                                                     {QStringLiteral("at"), Timestamp(1'700'000'000 + i, 0)}}},
            {QStringLiteral("lastReads"), ValueMap{{owner, Timestamp(1'700'000'000 + i, 0)}}}};
}

struct Store {
    QTemporaryDir folder;
    std::unique_ptr<EmbeddedDocuments> store = EmbeddedDocuments::open(folder.path());
    CollectionReference messages = store->collection("group_chats").doc("c1").collection("messages");
    int written = 0;

    Store()
    {
        // Filled in batches, as a seeded database would be.
        for (int start = 0; start < documentCount; start += 500) {
            WriteBatch batch = store->batch();
            for (int i = start; i < start + 500; ++i)
                batch.set(messages.doc(seededId(i)), message(i));
            run(batch.commit());
        }
        written = documentCount;
        WriteBatch chats = store->batch();
        for (int i = 0; i < chatCount; ++i)
            chats.set(store->collection("group_chats").doc(i == 0 ? QStringLiteral("c1") : QStringLiteral("c%1").arg(i + 1)),
                      chatDocument(i));
        run(chats.commit());
    }

    // Mean µs from a write to the listener's snapshot holding it, over a round of writes.
    // A caller awaits each write as a coroutine does (a write already done does not
    // suspend), then lets the event loop deliver.
    QCoro::Task<double> writesToDelivery(const int& deliveries)
    {
        QList<ValueMap> round;
        for (int i = 0; i < writesPerRound; ++i)
            round.append(message(++written));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < writesPerRound; ++i) {
            const int before = deliveries;
            QCoro::Task<void> write = messages.doc().set(round[i]);
            co_await write;
            while (deliveries == before)
                QCoreApplication::processEvents();
        }
        co_return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }
};

struct RawLevelDb {
    QTemporaryDir folder;
    std::unique_ptr<leveldb::DB> db;
    const std::string value = encodeDocument(message(0));

    RawLevelDb()
    {
        leveldb::Options options;
        options.create_if_missing = true;
        leveldb::DB* opened = nullptr;
        leveldb::DB::Open(options, QDir(folder.path()).filePath("raw").toStdString(), &opened);
        db.reset(opened);
        if (!db)
            return;
        for (int i = 0; i < documentCount; ++i)
            db->Put(leveldb::WriteOptions(), collectionPrefix + seededId(i).toStdString(), encodeDocument(message(i)));
    }

    // A round's keys: new documents' ids, made before the clock starts.
    static std::vector<std::string> freshKeys()
    {
        std::vector<std::string> keys;
        for (int i = 0; i < writesPerRound; ++i)
            keys.push_back(collectionPrefix + autoId().toStdString());
        return keys;
    }

    double puts()
    {
        const std::vector<std::string> keys = freshKeys();
        QElapsedTimer clock;
        clock.start();
        for (const std::string& key : keys)
            db->Put(leveldb::WriteOptions(), key, value);
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }

    // The chat send's two documents, as the store would have stored them, put in one batch.
    double chatBatches(const std::string& message, const std::string& chat)
    {
        const std::vector<std::string> keys = freshKeys();
        QElapsedTimer clock;
        clock.start();
        for (const std::string& key : keys)
            writeChatBatch(key, message, chat);
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }

    // The least such a send can cost while its listeners are never called from inside it: the
    // batch, then two posted events that the event loop delivers in turn (one for the send as
    // it was written, one for its server time).
    double chatBatchesThenTwoPostedDeliveries(const std::string& message, const std::string& chat)
    {
        Receiver receiver;
        const std::vector<std::string> keys = freshKeys();
        QElapsedTimer clock;
        clock.start();
        for (const std::string& key : keys) {
            writeChatBatch(key, message, chat);
            for (int delivery = 0; delivery < 2; ++delivery)
                receiver.deliverOne();
        }
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }

    void writeChatBatch(const std::string& key, const std::string& message, const std::string& chat)
    {
        leveldb::WriteBatch batch;
        batch.Put(key, message);
        batch.Put("group_chats/c1", chat);
        db->Write(leveldb::WriteOptions(), &batch);
    }

    // The least a write to snapshot can cost while a listener is never called from inside
    // the write: the put, then a posted event that the event loop delivers on its next turn.
    // Posting wakes the loop, which polls and reads the wake-up back: three system calls
    // that the put alone does not make.
    double putsThenPostedDelivery()
    {
        Receiver receiver;
        const std::vector<std::string> keys = freshKeys();
        QElapsedTimer clock;
        clock.start();
        for (const std::string& key : keys) {
            db->Put(leveldb::WriteOptions(), key, value);
            receiver.deliverOne();
        }
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }

private:
    // Posts an event and runs the event loop until it is delivered.
    struct Receiver : QObject {
        int delivered = 0;
        bool event(QEvent*) override
        {
            ++delivered;
            return true;
        }
        void deliverOne()
        {
            const int before = delivered;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            while (delivered == before)
                QCoreApplication::processEvents();
        }
    };
};

// The service's time for the sends: the real time, but never the same millisecond twice, as
// sends that people make are apart. Sends faster than 30 a millisecond would otherwise share
// their time, and the newest 30 (ties go by id) could leave the latest send out for good.
struct SendClock : platform::Clock {
    mutable qint64 last = 0;
    qint64 nowMSecsSinceEpoch() const override
    {
        last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch());
        return last;
    }
};

// The messages page's side of a chat: the open conversation (its newest 30 messages) and the
// chat list, both live, and sends through the same repository.
struct ChatPage {
    ChatsRepository repository;
    ChatsController chats{repository};
    ListenerRegistration conversation;
    QList<ChatMessage> shown;

    ChatPage(HttpClient& http, EmbeddedDocuments& documents, EmbeddedFiles& files, EmbeddedIdentity& identity)
        : repository(http, documents, files, identity)
    {
        chats.start(me);
        conversation = chats.watchMessages(
            QStringLiteral("c1"),
            [this](const QList<ChatMessage>& messages) { shown = messages; },
            {});
        QCoreApplication::processEvents();
    }

    bool showsSettled(const QString& text) const
    {
        // The sent message is the newest (see SendClock), shown last: looked for from the end.
        const auto message = std::find_if(shown.crbegin(), shown.crend(),
                                          [&](const ChatMessage& message) { return message.text == text; });
        if (message == shown.crend() || !message->createdAt)
            return false;
        // Looked at in the controller's list, not copied out of it: the check runs after
        // every turn of the event loop.
        const QList<GroupChat>& list = chats.chats();
        const auto chat = std::find_if(list.cbegin(), list.cend(),
                                       [](const GroupChat& chat) { return chat.id == QStringLiteral("c1"); });
        return chat != list.cend() && chat->lastMessage && chat->lastMessage->text == text
            && chat->lastMessage->at.has_value();
    }

    // Mean µs from a send to both views showing it with its server time, over a round. The
    // messages page awaits each send in a coroutine, as here (a send already done does not
    // suspend), then the event loop delivers.
    QCoro::Task<double> sendsToSettled(int& sent)
    {
        QStringList texts;
        for (int i = 0; i < writesPerRound; ++i)
            texts.append(QStringLiteral("Sent message %1").arg(++sent));
        QElapsedTimer clock;
        clock.start();
        for (const QString& text : std::as_const(texts)) {
            QCoro::Task<void> send = chats.sendMessage(QStringLiteral("c1"), QStringLiteral("Mariam"), {}, text, me,
                                                       std::nullopt, ChatsRepository::newMessageId());
            co_await send;
            while (!showsSettled(text))
                QCoreApplication::processEvents();
        }
        co_return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }
};

// The app's chat send against the raw batch of what it stores, and against that batch's floor.
void measureChatSend(Store& fixture, RawLevelDb& raw)
{
    const SendClock sendClock;
    platform::setClock(&sendClock);
    const auto realClock = qScopeGuard([] { platform::setClock(nullptr); });
    QTemporaryDir other;
    EmbeddedFiles files(other.path());
    EmbeddedIdentity::Options identityOptions;
    identityOptions.useKeychain = false;
    const std::unique_ptr<EmbeddedIdentity> identity = QCoro::waitFor(EmbeddedIdentity::open(other.path(), identityOptions));
    HttpClient http(HttpClient::Options{QUrl(QStringLiteral("http://127.0.0.1:9"))});
    ChatPage page(http, *fixture.store, files, *identity);
    // A round first, to warm both views up and to learn what the store holds of the two
    // documents after a send, for the raw batch.
    int sent = 0;
    QCoro::waitFor(page.sendsToSettled(sent));
    const QuerySnapshot newest =
        QCoro::waitFor(fixture.messages.orderBy("createdAt", Query::Direction::Descending).limit(1).get());
    const std::string messageText = encodeDocument(newest.docs.first().data);
    const std::string chatText =
        encodeDocument(*fixture.store->storedFields({QStringLiteral("group_chats"), QStringLiteral("c1")}));
    bench::report("chat send to settled snapshot (conversation and chat list listening)",
                  bench::sideBySide(rounds, [&] { return QCoro::waitFor(page.sendsToSettled(sent)); },
                                    [&] { return raw.chatBatches(messageText, chatText); }),
                  "us", "a raw leveldb batch of the same two documents", "<= 3x");
    bench::report("the same against its floor",
                  bench::sideBySide(rounds, [&] { return QCoro::waitFor(page.sendsToSettled(sent)); },
                                    [&] { return raw.chatBatchesThenTwoPostedDeliveries(messageText, chatText); }),
                  "us", "the raw batch, then two posted events delivered in turn", "no goal");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Store fixture;
    RawLevelDb raw;
    if (!raw.db) {
        std::fprintf(stderr, "the baseline's leveldb could not be opened\n");
        return 1;
    }

    int newest = 0;
    ListenerRegistration newestThirty =
        fixture.messages.orderBy("createdAt", Query::Direction::Descending).limit(30).snapshots(
            [&](const QuerySnapshot&) { ++newest; }, {});
    QCoreApplication::processEvents();
    bench::report("document write to live snapshot (newest 30 of 10,000)",
                  bench::sideBySide(rounds, [&] { return QCoro::waitFor(fixture.writesToDelivery(newest)); }, [&] { return raw.puts(); }),
                  "us", "a raw leveldb put", "<= 3x");
    bench::report("the same against its floor",
                  bench::sideBySide(rounds, [&] { return QCoro::waitFor(fixture.writesToDelivery(newest)); },
                                    [&] { return raw.putsThenPostedDelivery(); }),
                  "us", "a raw leveldb put, then a posted event delivered by the event loop", "no goal");
    newestThirty.remove();

    // A listener of the whole collection: each write changes its result by one entry, so
    // a stream of writes costs the same per write however large the result is.
    int everything = 0;
    ListenerRegistration all = fixture.messages.snapshots([&](const QuerySnapshot&) { ++everything; }, {});
    QCoreApplication::processEvents();
    bench::report("document write to live snapshot (all 10,000+, no limit)",
                  bench::sideBySide(rounds, [&] { return QCoro::waitFor(fixture.writesToDelivery(everything)); }, [&] { return raw.puts(); }),
                  "us", "a raw leveldb put", "no goal; not quadratic");
    all.remove();

    {
        // On a store of its own: the listen of the whole collection above left it keeping an
        // order by id, which nothing that reads a chat's messages asks for.
        Store chatStore;
        measureChatSend(chatStore, raw);
    }

    const auto filteredQuery = [&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i) {
            QuerySnapshot result = QCoro::waitFor(fixture.messages.whereEqualTo("senderUid", "u7").limit(30).get());
            if (result.size() != 30)
                std::abort();
        }
        return double(clock.nsecsElapsed()) / 1e3 / 50;
    };
    bench::report("one-time filtered query with a limit of 30",
                  bench::sideBySide(rounds, filteredQuery, [&] { return raw.puts(); }), "us", "a raw leveldb put",
                  "no goal");
    return 0;
}
