// The embedded document store with 10,000 documents in a collection: a write until a live
// query's snapshot is delivered, against a raw leveldb put of the same document, in one run.
// Both sides start from what a writer holds before it writes (the document's fields for the
// store, its encoded text for leveldb) and both put it under a fresh random id into a
// database that holds the same 10,000 documents: ids that arrive in order would let leveldb
// insert near its last key and keep its walk in the cache, which new documents' ids never do.

#include "bench/side_by_side.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <leveldb/db.h>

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

    // The least a write to snapshot can cost while a listener is never called from inside
    // the write: the put, then a posted event that the event loop delivers on its next turn.
    // Posting wakes the loop, which polls and reads the wake-up back: three system calls
    // that the put alone does not make.
    double putsThenPostedDelivery()
    {
        struct Receiver : QObject {
            int delivered = 0;
            bool event(QEvent*) override
            {
                ++delivered;
                return true;
            }
        } receiver;
        const std::vector<std::string> keys = freshKeys();
        QElapsedTimer clock;
        clock.start();
        for (const std::string& key : keys) {
            db->Put(leveldb::WriteOptions(), key, value);
            const int before = receiver.delivered;
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
            while (receiver.delivered == before)
                QCoreApplication::processEvents();
        }
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }
};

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
