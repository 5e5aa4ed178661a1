// What the access rules add to the program's own requests, in one run: the same chat
// message written by a member of the chat until a live query of its newest 30 messages
// (of 2,000) delivers it, and the same one-time query of those 30, each once through the
// rules (the store as the signed-in program reaches it) and once straight on the store.

#include "bench/side_by_side.h"
#include "localservice/rules_table.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/embedded/guarded_documents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace cloud;

namespace {

constexpr int documentCount = 2'000;
constexpr int rounds = 15;
constexpr int writesPerRound = 200;
constexpr int queriesPerRound = 200;

// The embedded services finish their tasks without suspending, so a task is done on return.
template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

ValueMap message(const QString& sender, int i)
{
    return {{QStringLiteral("senderUid"), sender},
            {QStringLiteral("senderName"), QStringLiteral("Ana")},
            {QStringLiteral("text"), QStringLiteral("message %1").arg(i)},
            {QStringLiteral("createdAt"), Value::serverTimestamp()}};
}

// One side: a store, and the newest 30 messages of the chat followed live.
struct Side {
    Documents& store;
    CollectionReference messages;
    QString sender;
    int delivered = 0;
    int written = 0;
    ListenerRegistration newest;

    Side(Documents& store, const QString& sender)
        : store(store), messages(store.collection("group_chats").doc("c1").collection("messages")), sender(sender)
    {
        newest = messages.orderBy("createdAt", Query::Direction::Descending).limit(30).snapshots(
            [this](const QuerySnapshot&) { ++delivered; }, {});
        QCoreApplication::processEvents();
    }

    // Mean µs from a write to the listener's snapshot holding it.
    double writesToDelivery()
    {
        QList<ValueMap> round;
        for (int i = 0; i < writesPerRound; ++i)
            round.append(message(sender, ++written));
        QElapsedTimer clock;
        clock.start();
        for (const ValueMap& data : std::as_const(round)) {
            const int before = delivered;
            run(messages.doc().set(data));
            while (delivered == before)
                QCoreApplication::processEvents();
        }
        return double(clock.nsecsElapsed()) / 1e3 / writesPerRound;
    }

    // Mean µs of a one-time query of the newest 30.
    double newestThirty()
    {
        const Query query = messages.orderBy("createdAt", Query::Direction::Descending).limit(30);
        QElapsedTimer clock;
        clock.start();
        qsizetype seen = 0;
        for (int i = 0; i < queriesPerRound; ++i)
            seen += run(query.get()).size();
        const double mean = double(clock.nsecsElapsed()) / 1e3 / queriesPerRound;
        return seen == qsizetype(30) * queriesPerRound ? mean : -1;
    }
};

// A store of its own holding the chat with its member and its messages.
std::unique_ptr<EmbeddedDocuments> seededStore(const QString& folder, const QString& member)
{
    std::unique_ptr<EmbeddedDocuments> store = EmbeddedDocuments::open(folder);
    WriteBatch batch = store->batch();
    const DocumentReference chat = store->collection("group_chats").doc("c1");
    batch.set(chat, {{"memberUids", ValueList{member}}});
    for (int i = 0; i < documentCount; ++i)
        batch.set(chat.collection("messages").doc(),
                  {{"senderUid", member}, {"text", QStringLiteral("seeded %1").arg(i)}, {"createdAt", Timestamp(1'700'000'000 + i, 0)}});
    run(batch.commit());
    return store;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir ruledFolder;
    QTemporaryDir bareFolder;
    EmbeddedIdentity::Options options;
    options.passwordIterations = 1000;
    options.useKeychain = false;
    const std::unique_ptr<EmbeddedIdentity> identity = run(EmbeddedIdentity::open(ruledFolder.path(), options));
    const QString ana =
        run(identity->createAccount(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1"), QStringLiteral("Ana"), true));
    run(identity->signInWithEmailAndPassword(QStringLiteral("ana@mivora.test"), QStringLiteral("secret1")));
    const std::unique_ptr<EmbeddedDocuments> ruledStore = seededStore(ruledFolder.path(), ana);
    const std::unique_ptr<EmbeddedDocuments> bareStore = seededStore(bareFolder.path(), ana);
    GuardedDocuments guarded(*ruledStore, std::make_shared<localservice::RulesTable>(*ruledStore, *identity), *identity);

    Side ruled(guarded, ana);
    Side bare(*bareStore, ana);
    bench::report("chat message write to live snapshot (newest 30 of 2,000+), through the rules",
                  bench::sideBySide(rounds, [&] { return ruled.writesToDelivery(); }, [&] { return bare.writesToDelivery(); }),
                  "us", "the same write and listen on a store without rules", "<= 1.1x");
    bench::report("one-time query of a chat's newest 30 messages, through the rules",
                  bench::sideBySide(rounds, [&] { return ruled.newestThirty(); }, [&] { return bare.newestThirty(); }),
                  "us", "the same query on a store without rules", "<= 1.1x");
    return 0;
}
