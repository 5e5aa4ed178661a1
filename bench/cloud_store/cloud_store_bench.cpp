// The embedded document store with 10,000 documents in a collection: a write until a live
// query's snapshot is delivered, against a raw leveldb put of the same document, in one run.

#include "bench/side_by_side.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/embedded_documents.h"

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

// What a sender holds before it writes a message: the text typed and its own uid (one of
// 100 senders). Made beforehand, so that a measured write holds what a caller of the store
// does: put them in a document's fields and write it.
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
                batch.set(messages.doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))), message(i));
            run(batch.commit());
        }
        written = documentCount;
    }

    // Mean µs from a write to the listener's snapshot holding it, over a round of writes.
    // A caller awaits each write as a coroutine does (a write already done does not
    // suspend), then lets the event loop deliver.
    QCoro::Task<double> writesToDelivery(const int& deliveries)
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < writesPerRound; ++i) {
            const int before = deliveries;
            QCoro::Task<void> write = messages.doc().set(message(++written));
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
    int written = 0;

    RawLevelDb()
    {
        leveldb::Options options;
        options.create_if_missing = true;
        leveldb::DB* opened = nullptr;
        leveldb::DB::Open(options, QDir(folder.path()).filePath("raw").toStdString(), &opened);
        db.reset(opened);
    }

    double puts()
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < writesPerRound; ++i)
            db->Put(leveldb::WriteOptions(), "group_chats/c1/messages/r" + std::to_string(++written), value);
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
