#include "tests/cloud/grpc/grpc_fixture.h"

#include <QtTest>
#include <array>
#include <future>
#include "localservice/documents_grpc/grpc_outbox.h"
#include "platform/cloud/grpc/wire_values.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

using cloud::CloudError;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;
using test_support::waitUntil;

namespace {

struct QueryLog {
    QList<cloud::QuerySnapshot> snapshots;
    QList<CloudError> errors;

    cloud::QueryCallback onSnapshot()
    {
        return [this](const cloud::QuerySnapshot& snapshot) { snapshots.append(snapshot); };
    }
    cloud::ErrorCallback onError()
    {
        return [this](const CloudError& error) { errors.append(error); };
    }
    QStringList lastIds() const
    {
        QStringList ids;
        if (!snapshots.isEmpty())
            for (const auto& document : snapshots.last().docs)
                ids.append(document.id);
        return ids;
    }
};

namespace v1 = google::firestore::v1;

// What a raw Listen stream gets for one target up to its first consistent snapshot, and
// (with a write between) the messages of the change that follows it, in order.
struct RawListen {
    QStringList changed;
    bool reset = false;
    std::string token;
    QStringList next;
};

v1::StructuredQuery allGroups()
{
    v1::StructuredQuery query;
    query.add_from()->set_collection_id("groups");
    return query;
}

QString nextMessage(const v1::ListenResponse& response)
{
    const auto id = [](const std::string& name) { return QString::fromStdString(name).section(u'/', -1); };
    if (response.has_document_change())
        return "change " + id(response.document_change().document().name());
    if (response.has_document_remove())
        return "remove " + id(response.document_remove().document());
    const auto& change = response.target_change();
    if (change.target_change_type() != v1::TargetChange::NO_CHANGE || !change.target_ids().empty())
        return QStringLiteral("target change %1").arg(change.target_change_type());
    return QStringLiteral("mark%1%2").arg(change.has_read_time() ? " at a time" : "",
                                          change.resume_token().empty() ? "" : " with a token");
}

RawListen listenOnThread(const QString& address, const QString& idToken, const std::string& resumeToken,
                         const v1::StructuredQuery& query, std::promise<void>* firstSnapshot,
                         std::shared_future<void> written)
{
    auto channel = grpc::CreateChannel(address.toStdString(), grpc::InsecureChannelCredentials());
    auto stub = v1::Firestore::NewStub(channel);
    grpc::ClientContext context;
    context.AddMetadata("authorization", "Bearer " + idToken.toStdString());
    auto stream = stub->Listen(&context);
    const cloud::wire::DatabaseNames names(cloud::localProjectId);
    v1::ListenRequest request;
    request.set_database(names.database());
    auto* target = request.mutable_add_target();
    target->set_target_id(1);
    target->mutable_query()->set_parent(names.documentName({}));
    *target->mutable_query()->mutable_structured_query() = query;
    if (!resumeToken.empty())
        target->set_resume_token(resumeToken);
    stream->Write(request);
    RawListen out;
    v1::ListenResponse response;
    while (stream->Read(&response)) {
        if (response.has_document_change())
            out.changed.append(QString::fromStdString(response.document_change().document().name()).section(u'/', -1));
        const auto& change = response.target_change();
        if (response.has_target_change() && change.target_change_type() == v1::TargetChange::RESET)
            out.reset = true;
        // The mark of the stream's consistent state carries the token that resumes it.
        if (response.has_target_change() && change.target_change_type() == v1::TargetChange::NO_CHANGE
            && change.target_ids().empty()) {
            out.token = change.resume_token();
            break;
        }
    }
    if (firstSnapshot) {
        firstSnapshot->set_value();
        written.wait();
        while (stream->Read(&response)) {
            out.next.append(nextMessage(response));
            if (out.next.last().startsWith(QLatin1String("mark")))
                break;
        }
    }
    context.TryCancel();
    return out;
}

// Whether the service takes a write through `store` (false while it is away).
bool writeTaken(cloud::Documents& store)
{
    try {
        await(store.collection("users").doc("ana").set({{"seen", true}}));
        return true;
    } catch (const CloudError&) {
        return false;
    }
}

template <typename Future>
bool ready(const Future& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The blocking stream runs on a thread of its own: the service answers from this one.
RawListen listenRaw(const QString& address, const QString& idToken, const std::string& resumeToken)
{
    auto result = std::async(std::launch::async, listenOnThread, address, idToken, resumeToken, allGroups(), nullptr,
                             std::shared_future<void>());
    waitUntil([&] { return ready(result); });
    return result.get();
}

// The same for `query`, with `write` made once the stream has its first snapshot.
RawListen listenRawAcross(const QString& address, const QString& idToken, const v1::StructuredQuery& query,
                          const std::function<void()>& write)
{
    std::promise<void> firstSnapshot;
    std::promise<void> written;
    auto result = std::async(std::launch::async, listenOnThread, address, idToken, std::string(), query,
                             &firstSnapshot, written.get_future().share());
    const auto seen = firstSnapshot.get_future();
    waitUntil([&] { return ready(seen) || ready(result); });
    write();
    written.set_value();
    waitUntil([&] { return ready(result); });
    return result.get();
}

}  // namespace

// Live queries of the gRPC client against the local service's gRPC server.
class TestGrpcListens : public QObject, private test_support::GrpcClientCase {
    Q_OBJECT

private:
    cloud::Query enrolled(cloud::Documents& store)
    {
        return store.collection("groups").whereArrayContains("enrolledUids", "ana");
    }
    void putGroup(const QString& id, const ValueList& enrolled)
    {
        await(fixture->engine->collection("groups").doc(id).set({{"enrolledUids", enrolled}}));
    }

private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void fullResultOnEachChange()
    {
        putGroup("g1", {"ana"});
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(log.snapshots.isEmpty());  // never from inside the call
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g1"}; }));

        // Another program's write, through its own client.
        auto other = fixture->client();
        await(other->collection("groups").doc("g2").set({{"enrolledUids", ValueList{"ana", "giorgi"}}}));
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList({"g1", "g2"}); }));
        putGroup("g1", {"giorgi"});  // leaves the result
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g2"}; }));
        QVERIFY(log.errors.isEmpty());
        for (const auto& snapshot : log.snapshots)
            QVERIFY(!snapshot.hasPendingWrites);
    }

    void localWriteShowsAtOnceThenResolves()
    {
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.snapshots.size() == 1; }));
        fixture->clock.advance(60'000);
        const ValueMap data{{"enrolledUids", ValueList{"ana"}}, {"createdAt", Value::serverTimestamp()}};
        bool done = false;
        auto write = [](cloud::DocumentReference document, ValueMap data, bool* done) -> QCoro::Task<> {
            co_await document.set(data);
            *done = true;
        };
        QCoro::Task<> writing = write(client->collection("groups").doc("g1"), data, &done);
        // (On a loaded machine the service's snapshot may follow in the same turn of the
        // event loop, so the wait is for at least the local one.)
        QVERIFY(waitUntil([&] { return log.snapshots.size() >= 2; }));
        const cloud::QuerySnapshot local = log.snapshots[1];
        QVERIFY(local.hasPendingWrites);
        QCOMPARE(local.docs.size(), 1);
        QVERIFY(local.docs[0].get("createdAt").isNull());

        QVERIFY(waitUntil([&] { return done && !log.snapshots.last().hasPendingWrites; }));
        QCOMPARE(log.snapshots.last().docs[0].get("createdAt"),
                 Value(cloud::Timestamp::fromDateTime(fixture->clock.now())));
        // Never back to the state without the write in between.
        for (const auto& snapshot : log.snapshots.mid(1))
            QCOMPARE(snapshot.docs.size(), 1);

        // A write the service refuses is taken back from the listen.
        const qsizetype before = log.snapshots.size();
        try {
            await(client->collection("groups").doc("g1").update({{"nested", ValueMap{{"x", 1}}}, {"nested.x", 2}}));
            QFAIL("the service took overlapping update paths");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::InvalidArgument);
        }
        test_support::drainEvents();
        QCOMPARE(log.snapshots.size(), before);
    }

    void documentListenFollowsExistence()
    {
        QList<cloud::DocumentSnapshot> seen;
        auto registration = client->collection("subscriptions").doc("ana").snapshots(
            [&](const cloud::DocumentSnapshot& snapshot) { seen.append(snapshot); }, [](const CloudError&) {});
        QVERIFY(waitUntil([&] { return seen.size() == 1; }));
        QVERIFY(!seen[0].exists);
        await(fixture->engine->collection("subscriptions").doc("ana").set({{"plan", "monthly"}}));
        QVERIFY(waitUntil([&] { return seen.size() == 2; }));
        QVERIFY(seen[1].exists);
        QCOMPARE(seen[1].data.value("plan"), Value("monthly"));
    }

    void nothingAfterRemove()
    {
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.snapshots.size() == 1; }));
        // A local write queues a delivery; removing the listen must drop it.
        QCoro::Task<> writing = client->collection("groups").doc("g1").set({{"enrolledUids", ValueList{"ana"}}});
        registration.remove();
        auto other = fixture->client();
        QueryLog witness;
        auto watching = enrolled(*other).snapshots(witness.onSnapshot(), witness.onError());
        QVERIFY(waitUntil([&] { return witness.lastIds() == QStringList{"g1"}; }));
        await(std::move(writing));
        test_support::drainEvents();
        QCOMPARE(log.snapshots.size(), 1);
        QVERIFY(log.errors.isEmpty());
    }

    void restartedListenIsServedFromItsLastResult()
    {
        putGroup("g1", {"ana"});
        QueryLog first;
        auto registration = enrolled(*client).snapshots(first.onSnapshot(), first.onError());
        QVERIFY(waitUntil([&] { return first.lastIds() == QStringList{"g1"}; }));
        registration.remove();

        putGroup("g2", {"ana"});
        QueryLog again;
        registration = enrolled(*client).snapshots(again.onSnapshot(), again.onError());
        QVERIFY(waitUntil([&] { return !again.snapshots.isEmpty(); }));
        // The cached result comes first, before the service answers (which may follow in the
        // same turn of the event loop).
        QCOMPARE(again.snapshots.first().docs.size(), 1);
        QCOMPARE(again.snapshots.first().docs.first().id, QStringLiteral("g1"));
        QVERIFY(waitUntil([&] { return again.lastIds() == QStringList({"g1", "g2"}); }));
    }

    void resumeTokenSendsOnlyWhatChanged()
    {
        for (int i = 0; i < 5; ++i)
            putGroup(QStringLiteral("g%1").arg(i), {"ana"});
        const QString token = await(fixture->user->getIdToken(false));
        const RawListen first = listenRaw(fixture->server->address(), token, {});
        QCOMPARE(first.changed.size(), 5);
        QVERIFY(!first.token.empty());

        putGroup("g3", {"giorgi"});
        const RawListen resumed = listenRaw(fixture->server->address(), token, first.token);
        QVERIFY(!resumed.reset);
        QCOMPARE(resumed.changed, QStringList{"g3"});

        const RawListen unknown = listenRaw(fixture->server->address(), token, "not a token of this service");
        QVERIFY(unknown.reset);
        QCOMPARE(unknown.changed.size(), 5);
    }

    // After the first snapshot, a change is its documents (those a limit pushes out
    // removed) and one mark of the stream's consistent state, with its read time and the
    // token that resumes it: the target is not made CURRENT again.
    void changeIsItsDocumentsAndOneMark()
    {
        for (int rank = 1; rank <= 2; ++rank)
            await(fixture->engine->collection("groups").doc(QStringLiteral("g%1").arg(rank)).set({{"rank", rank}}));
        v1::StructuredQuery newestTwo = allGroups();
        auto* order = newestTwo.add_order_by();
        order->mutable_field()->set_field_path("rank");
        order->set_direction(v1::StructuredQuery::DESCENDING);
        newestTwo.mutable_limit()->set_value(2);
        const QString token = await(fixture->user->getIdToken(false));
        const RawListen listen = listenRawAcross(fixture->server->address(), token, newestTwo, [&] {
            await(fixture->engine->collection("groups").doc("g3").set({{"rank", 3}}));
        });
        QCOMPARE(listen.changed, QStringList({"g2", "g1"}));
        QCOMPARE(listen.next, QStringList({"change g3", "remove g1", "mark at a time with a token"}));
    }

    // A listen outlives its service's absence: while the service is gone the list stays as
    // it was, with no error, and writes fail; each time the service is back on its address
    // (three times over) the list catches up with what changed meanwhile, and writes work
    // again once the connection is made again (within the client's short back-off). Once,
    // the identity token cannot be had meanwhile either (its service is the same one).
    void listenOutlivesTheServicesAbsence()
    {
        putGroup("g0", {"ana"});
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g0"}; }));
        const QString address = fixture->server->address();
        QStringList expected{"g0"};
        for (int restart = 1; restart <= 3; ++restart) {
            fixture->server.reset();
            const qsizetype shown = log.snapshots.size();
            try {
                await(client->collection("users").doc("ana").set({{"seen", restart}}));
                QFAIL("a write without a service was reported as done");
            } catch (const CloudError& error) {
                // What the chats tell their user as "Message not sent. Please try again."
                QCOMPARE(error.kind(), CloudError::Kind::Database);
            }
            int tokensAsked = 0;
            if (restart == 2) {
                fixture->tokenOverride = [&tokensAsked]() -> QString {
                    ++tokensAsked;
                    throw cloud::AuthError(QStringLiteral("network-request-failed"), QStringLiteral("scripted"));
                };
                QVERIFY(waitUntil([&] { return tokensAsked > 0; }));
            }
            // Changed while the service is away: a group enters the query, one leaves it.
            const QString entering = QStringLiteral("g%1").arg(restart);
            putGroup(entering, {"ana"});
            putGroup(expected.takeFirst(), {"giorgi"});
            expected.append(entering);
            test_support::drainEvents();
            QCOMPARE(log.snapshots.size(), shown);

            fixture->tokenOverride = {};
            fixture->startServer(address);
            QVERIFY(waitUntil([&] { return log.lastIds() == expected; }));
            QVERIFY(log.errors.isEmpty());
            QVERIFY(waitUntil([&] { return writeTaken(*client); }));
        }
        // Live as before: a change made now shows.
        putGroup("g9", {"ana"});
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList({"g3", "g9"}); }));
        QVERIFY(log.errors.isEmpty());
    }

    // A service that comes back at another address is followed there, since the client is
    // told where it answers now: the listen catches up and writes work again.
    void listenFollowsTheServiceToItsNewAddress()
    {
        QString answering = fixture->server->address();
        cloud::GrpcDocuments::Options options = fixture->clientOptions();
        options.relocate = [&answering]() -> QCoro::Task<QString> { co_return QString(answering); };
        cloud::GrpcDocuments moving(options);
        putGroup("g1", {"ana"});
        QueryLog log;
        auto registration = enrolled(moving).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g1"}; }));

        fixture->server.reset();
        putGroup("g2", {"ana"});
        fixture->startServer();
        QVERIFY(fixture->server->address() != answering);
        answering = fixture->server->address();
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList({"g1", "g2"}); }));
        QVERIFY(log.errors.isEmpty());
        QVERIFY(waitUntil([&] { return writeTaken(moving); }));
        registration.remove();
    }

    // After the service went away, whatever answers at its address gets no request, and so
    // no token, until the service has proven itself the data folder's own again: a process
    // that took the port after a crash learns nothing.
    void noRequestGoesToAServiceNotProvenAgain()
    {
        const QString address = fixture->server->address();
        QString proven = address;
        int questions = 0;
        cloud::GrpcDocuments::Options options = fixture->clientOptions();
        options.relocate = [&]() -> QCoro::Task<QString> {
            ++questions;
            co_return QString(proven);
        };
        cloud::GrpcDocuments store(options);
        putGroup("g1", {"ana"});
        QueryLog log;
        auto registration = enrolled(store).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g1"}; }));

        fixture->server.reset();
        proven.clear();
        fixture->startServer(address);
        putGroup("g2", {"ana"});
        QVERIFY(!writeTaken(store));
        QVERIFY(waitUntil([&] { return questions >= 3; }));
        QCOMPARE(log.lastIds(), QStringList{"g1"});
        QVERIFY(!writeTaken(store));

        proven = address;
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList({"g1", "g2"}); }));
        QVERIFY(log.errors.isEmpty());
        QVERIFY(writeTaken(store));
        registration.remove();
    }

    // A stream outlives no identity: the service ends it once its token has expired, at
    // its next result or, quiet, at the next sweep. The client goes on with a new token
    // from where it was, and reports the end only when it has no other token to give.
    void listenAcrossTokenExpiry_data()
    {
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("a new token resumes it") << true << false;
        QTest::newRow("the old token: ends at its next result") << false << false;
        QTest::newRow("the old token: ends while quiet") << false << true;
    }

    void listenAcrossTokenExpiry()
    {
        QFETCH(bool, renewed);
        QFETCH(bool, quiet);
        fixture->serverOptions.expirySweepInterval = std::chrono::milliseconds(10);
        restartServer();
        if (!renewed) {
            const QString first = await(fixture->user->getIdToken(false));
            fixture->tokenOverride = [first] { return first; };
        }
        putGroup("g1", {"ana"});
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return log.lastIds() == QStringList{"g1"}; }));

        fixture->clock.advance(2 * 3600 * 1000);
        if (quiet) {
            QVERIFY(waitUntil([&] { return !log.errors.isEmpty(); }));
            putGroup("g2", {"ana"});
        } else {
            putGroup("g2", {"ana"});
            QVERIFY(waitUntil([&] { return !log.errors.isEmpty() || log.lastIds().size() == 2; }));
        }
        test_support::drainEvents();
        if (renewed) {
            QVERIFY(log.errors.isEmpty());
            QCOMPARE(log.lastIds(), QStringList({"g1", "g2"}));
        } else {
            QCOMPARE(log.errors.size(), 1);
            QVERIFY2(log.errors.first().message().contains(QStringLiteral("unauthenticated")),
                     qPrintable(log.errors.first().message()));
            QCOMPARE(log.lastIds(), QStringList{"g1"});
        }
    }

    // What a stream may have waiting for its client is bounded: past the limit the stream
    // ends with RESOURCE_EXHAUSTED instead of the service holding a longer queue. A client
    // that reads keeps it short, so the limit is reached only with writes that never end.
    void backlogPastItsLimitEndsTheStream()
    {
        using Outbox = localservice::GrpcOutbox<google::firestore::v1::ListenResponse>;
        google::firestore::v1::ListenResponse answer;
        answer.mutable_document_change()->mutable_document()->set_name(std::string(8 * 1024, 'x'));
        const std::size_t limit = 8 * answer.ByteSizeLong();
        int started = 0;
        std::optional<grpc::Status> end;
        std::shared_ptr<Outbox> outbox;
        bool reading = true;
        outbox = std::make_shared<Outbox>(
            Outbox::Sink{[&](const google::firestore::v1::ListenResponse*) {
                             ++started;
                             if (reading)
                                 outbox->writeDone(true);
                         },
                         [&](const grpc::Status& status) { end = status; }},
            limit);
        // A reader that keeps up: far more than the limit passes.
        for (int i = 0; i < 100; ++i)
            outbox->push(answer);
        QCOMPARE(started, 100);
        QVERIFY(!end);

        // A reader that stops: one answer in flight, then up to the limit queued.
        reading = false;
        for (int i = 0; i < 9; ++i)
            outbox->push(answer);
        QCOMPARE(started, 101);
        QVERIFY(!end);
        outbox->push(answer);
        QVERIFY(!end);  // the write in flight ends first
        outbox->writeDone(true);
        QVERIFY(end);
        QCOMPARE(end->error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
        outbox->push(answer);
        QCOMPARE(started, 101);
    }

    // All streams' queues share one budget: past it, the queue that holds the most loses its
    // stream, whichever stream was queuing; a reader that keeps up is never the one cut.
    void sharedBudgetCutsTheLargestQueue()
    {
        using Outbox = localservice::GrpcOutbox<google::firestore::v1::ListenResponse>;
        google::firestore::v1::ListenResponse answer;
        answer.mutable_document_change()->mutable_document()->set_name(std::string(8 * 1024, 'x'));
        const auto budget = std::make_shared<localservice::OutboxBudget>(10 * answer.ByteSizeLong());
        struct Stream {
            std::shared_ptr<Outbox> outbox;
            bool reading = false;
            std::optional<grpc::StatusCode> end;
        };
        std::array<Stream, 3> streams;
        for (Stream& stream : streams) {
            stream.outbox = std::make_shared<Outbox>(
                Outbox::Sink{[&stream](const google::firestore::v1::ListenResponse*) {
                                 if (stream.reading)
                                     stream.outbox->writeDone(true);
                             },
                             [&stream](const grpc::Status& status) { stream.end = status.error_code(); }},
                0, budget);
        }
        Stream& silent = streams[0];
        Stream& reader = streams[1];
        Stream& slow = streams[2];
        reader.reading = true;
        for (int i = 0; i < 8; ++i)  // one being written, seven waiting
            silent.outbox->push(answer);
        for (int i = 0; i < 100; ++i)
            reader.outbox->push(answer);
        QCOMPARE(budget->used(), 8 * answer.ByteSizeLong());
        for (int i = 0; i < 3; ++i)  // the third takes the service past its budget
            slow.outbox->push(answer);
        QVERIFY(silent.outbox->isOpen() == false);
        QVERIFY(slow.outbox->isOpen());
        QVERIFY(reader.outbox->isOpen());
        silent.outbox->writeDone(true);  // the write in flight ends the stream
        QCOMPARE(silent.end.value_or(grpc::StatusCode::OK), grpc::StatusCode::RESOURCE_EXHAUSTED);
        QCOMPARE(budget->used(), 3 * answer.ByteSizeLong());

        // Now the slow stream holds the most: asking for more past the budget cuts itself.
        for (int i = 0; i < 8; ++i)
            slow.outbox->push(answer);
        QVERIFY(!slow.outbox->isOpen());
        QVERIFY(reader.outbox->isOpen());
        QVERIFY(!reader.end);
    }

    void refusedListenEndsWithOneError()
    {
        fixture->tokenOverride = [] { return QStringLiteral("forged"); };
        QueryLog log;
        auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
        QVERIFY(waitUntil([&] { return !log.errors.isEmpty(); }));
        test_support::drainEvents();
        QCOMPARE(log.errors.size(), 1);
        QCOMPARE(log.errors.first().kind(), CloudError::Kind::Database);
        QVERIFY(log.snapshots.isEmpty());
    }

    // A client closed with listens and reads still open, then the service: gRPC's last
    // callback threads must not be the ones that let go of the client's channel.
    void closingWithCallsInFlight()
    {
        putGroup("g1", {"ana"});
        for (int round = 0; round < 20; ++round) {
            QueryLog log;
            auto registration = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
            QVERIFY(waitUntil([&] { return !log.snapshots.isEmpty(); }));
            auto other = enrolled(*client).snapshots(log.onSnapshot(), log.onError());
            QCoro::Task<cloud::QuerySnapshot> reading = enrolled(*client).get();
            QCoro::Task<> writing = client->collection("groups").doc("g2").set({{"enrolledUids", ValueList{"ana"}}});
            stop();
            start();
            putGroup("g1", {"ana"});
        }
    }

    void twoProgramsWritingAtOnce()
    {
        auto other = fixture->client();
        std::vector<QCoro::Task<>> writes;
        // Each batch sets both documents; whichever commits last wins both, never a mix.
        for (int round = 0; round < 10; ++round) {
            for (auto* store : {static_cast<cloud::Documents*>(client.get()), static_cast<cloud::Documents*>(other.get())}) {
                const QString tag = QStringLiteral("%1-%2").arg(store == client.get() ? "a" : "b").arg(round);
                auto batch = store->batch();
                batch.set(store->collection("pairs").doc("left"), {{"tag", tag}});
                batch.set(store->collection("pairs").doc("right"), {{"tag", tag}});
                writes.push_back(batch.commit());
            }
        }
        for (auto& write : writes)
            await(std::move(write));
        const auto left = await(fixture->engine->collection("pairs").doc("left").get());
        const auto right = await(fixture->engine->collection("pairs").doc("right").get());
        QCOMPARE(left.data.value("tag"), right.data.value("tag"));
    }
};

QTEST_GUILESS_MAIN(TestGrpcListens)
#include "tst_grpc_listens.moc"
