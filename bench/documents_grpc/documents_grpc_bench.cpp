// The document service over loopback gRPC against the embedded engine in process, in one
// run, in turn: a write until the live query of another client (its own connection, as
// another program's) shows it, and a one-time query of 10,000 documents. Beside them, what
// gRPC alone costs on this machine at that moment: a bare unary round trip, and the same
// 10,000 answers, encoded beforehand, streamed by a service that does nothing else.

#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "localservice/documents_grpc/documents_grpc_server.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/grpc/grpc_documents.h"
#include "platform/cloud/grpc/wire_values.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

using namespace cloud;
namespace v1 = google::firestore::v1;

namespace {

// The seeding loop in main fills batches of 500, so this must stay a multiple of 500. It is also
// the base for the timestamps of later writes and the least number of answers a query may return.
constexpr int documentCount = 10'000;
const int writeRounds = bench::fullOrQuick(31, 1);
const int queryRounds = bench::fullOrQuick(11, 1);
const QString benchToken = QStringLiteral("bench-token");

// Ends the process even when called from inside a callback. std::exit does not unwind the stack,
// so main's locals, the server and the clients among them, are not destroyed on this path.
[[noreturn]] void cannotFinish(const char* what)
{
    std::fprintf(stderr, "the bench cannot finish: %s\n", what);
    std::exit(1);
}

// Turns the event loop until `done` holds; a measure that never ends stops the bench.
template <typename Predicate>
void turnUntil(Predicate done, const char* what)
{
    // The minute applies to each wait, not to the whole bench. The condition is tested before the
    // limit, so one that already holds returns without turning the loop.
    QDeadlineTimer limit(60'000);
    while (!done()) {
        if (limit.hasExpired())
            cannotFinish(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

// Drives a task to its end from plain code by turning the event loop. Its result is returned, and
// an exception from it is rethrown to the caller.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    // The lambda captures nothing and takes what it needs as parameters, because those are kept in
    // the coroutine's frame across suspensions. The pointers stay valid because turnUntil returns
    // only once done is set, or else ends the process.
    auto settle = [](QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* failure,
                     bool* done) -> QCoro::Task<> {
        try {
            *value = co_await task;
        } catch (...) {
            *failure = std::current_exception();
        }
        *done = true;
    };
    QCoro::Task<> settling = settle(std::move(task), &value, &failure, &done);
    turnUntil([&] { return done; }, "a call did not end");
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

// There is no std::optional<void>, so the task is wrapped in one that yields a bool and handed to
// the template above. Exceptions still pass through the co_await.
void run(QCoro::Task<void> task)
{
    auto wrapped = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
        co_await task;
        co_return true;
    };
    run(wrapped(std::move(task)));
}

QCoro::Task<QString> token()
{
    co_return benchToken;
}

// A larger i means a later createdAt, which is what puts a new write at the top of the live
// queries. The last seeded message, 9,999, gets second 10,000, and the first measured write, with
// i = 10,000, gets 10,001.
ValueMap message(int i)
{
    return {{"text", QStringLiteral("message %1").arg(i)},
            {"senderUid", QStringLiteral("u%1").arg(i % 100)},
            {"createdAt", Timestamp(i + 1, 0)}};
}

CollectionReference messages(Documents& store)
{
    return store.collection("group_chats").doc("c1").collection("messages");
}

// The newest message a live query of the chat shows, kept up to date.
struct Watch {
    QString newest;
    ListenerRegistration registration;

    // The callback captures this, so a Watch must stay where it was constructed while it listens.
    // The constructor returns only after a first non-empty snapshot, which keeps the setup of the
    // query out of the measures but requires a collection that already holds documents.
    explicit Watch(Documents& reader)
    {
        registration = messages(reader)
                           .orderBy("createdAt", Query::Direction::Descending)
                           .limit(30)
                           .snapshots(
                               [this](const QuerySnapshot& snapshot) {
                                   if (!snapshot.docs.isEmpty())
                                       newest = snapshot.docs.first().id;
                               },
                               [](const CloudError& error) {
                                   std::fprintf(stderr, "%s\n", qPrintable(error.message()));
                                   cannotFinish("a live query failed");
                               });
        turnUntil([this] { return !newest.isEmpty(); }, "a live query showed nothing");
    }
};

// Milliseconds from a write in `writer` until the live query of `watch` shows it; then,
// untimed, until `other` shows it too, so that no delivery spills into the next measure.
double writeToSnapshot(Documents& writer, Watch& watch, Watch& other, int serial)
{
    // Serials must grow from call to call across both writers: a repeated id could match at once,
    // and an older createdAt would not come first. Serial 3 writes w3 with createdAt at second
    // 10,004.
    const QString id = QStringLiteral("w%1").arg(serial);
    QElapsedTimer timer;
    timer.start();
    // The task is held, not awaited, so the clock stops when the snapshot shows the write, whether
    // or not the writer has had its acknowledgement by then.
    QCoro::Task<void> writing = messages(writer).doc(id).set(message(documentCount + serial));
    turnUntil([&] { return watch.newest == id; }, "a write never reached the live query");
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // Waits for the write itself to end, outside the measured time, and rethrows its error if it
    // had one.
    run(std::move(writing));
    turnUntil([&] { return other.newest == id; }, "a write never reached the other live query");
    return elapsed;
}

double queryAll(Documents& store)
{
    QElapsedTimer timer;
    timer.start();
    const QuerySnapshot result = run(messages(store).get());
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // More than documentCount is expected, since the measured writes have added documents by the
    // time the queries run.
    if (result.size() < documentCount)
        cannotFinish("the query returned too few documents");
    return elapsed;
}

// gRPC and nothing else: a Commit answered at once, and a RunQuery answered with answers
// encoded beforehand. What our service adds shows against this.
class BareService final : public v1::Firestore::CallbackService {
public:
    explicit BareService(std::vector<v1::RunQueryResponse> answers) : answers(std::move(answers)) {}

private:
    // Sends one answer at a time: next() starts a write, OnWriteDone calls next() again, and
    // Finish leads to OnDone. With two answers, sent goes 0, 1, 2 and the third next() finishes
    // the call.
    class Stream final : public grpc::ServerWriteReactor<v1::RunQueryResponse> {
    public:
        explicit Stream(const std::vector<v1::RunQueryResponse>& answers) : answers(answers) { next(); }

    private:
        void next()
        {
            if (sent == answers.size())
                Finish(grpc::Status::OK);
            else
                StartWrite(&answers[sent++]);
        }
        void OnWriteDone(bool ok) override
        {
            if (ok)
                next();
            else
                Finish(grpc::Status::CANCELLED);
        }
        // OnDone is the last call gRPC makes on a reactor, so the object made with new in RunQuery
        // deletes itself here.
        void OnDone() override { delete this; }

        const std::vector<v1::RunQueryResponse>& answers;
        std::size_t sent = 0;
    };

    grpc::ServerUnaryReactor* Commit(grpc::CallbackServerContext* context, const v1::CommitRequest*,
                                     v1::CommitResponse*) override
    {
        // The default reactor belongs to the context, so unlike Stream it is not freed here.
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }

    grpc::ServerWriteReactor<v1::RunQueryResponse>* RunQuery(grpc::CallbackServerContext*,
                                                             const v1::RunQueryRequest*) override
    {
        return new Stream(answers);
    }

    const std::vector<v1::RunQueryResponse> answers;
};

// The members' order matters: they are destroyed in reverse, so the server goes before the service
// it calls into.
struct BareGrpc {
    BareService service;
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<v1::Firestore::Stub> stub;

    explicit BareGrpc(std::vector<v1::RunQueryResponse> answers) : service(std::move(answers))
    {
        int port = 0;
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port, which BuildAndStart writes into port. It stays
        // 0 if binding failed, hence the check below.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&service);
        server = builder.BuildAndStart();
        if (!server || port == 0)
            cannotFinish("the bare gRPC service cannot listen");
        stub = v1::Firestore::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    }
    // A deadline of now cancels calls still in progress instead of waiting for them.
    ~BareGrpc() { server->Shutdown(std::chrono::system_clock::now()); }

    // A blocking call that does not involve the Qt event loop. The channel connects on first use,
    // so the first call also pays for the connection. A ClientContext serves one call only, so
    // each measure makes its own.
    double roundTrip()
    {
        grpc::ClientContext context;
        v1::CommitResponse response;
        QElapsedTimer timer;
        timer.start();
        if (!stub->Commit(&context, v1::CommitRequest(), &response).ok())
            cannotFinish("the bare round trip failed");
        return timer.nsecsElapsed() / 1e6;
    }

    double stream()
    {
        grpc::ClientContext context;
        QElapsedTimer timer;
        timer.start();
        const auto reader = stub->RunQuery(&context, v1::RunQueryRequest());
        v1::RunQueryResponse answer;
        int count = 0;
        // Each Read decodes into the same message. It returns false at the end of the stream and
        // on failure alike, so Finish tells which it was, and the count catches a stream that
        // ended early with an OK status.
        while (reader->Read(&answer))
            ++count;
        if (!reader->Finish().ok() || count < documentCount)
            cannotFinish("the bare stream failed");
        return timer.nsecsElapsed() / 1e6;
    }
};

// The answers our service sends for the whole collection, encoded once.
std::vector<v1::RunQueryResponse> encodedAnswers(EmbeddedDocuments& engine)
{
    const wire::DatabaseNames names(localProjectId);
    const QuerySnapshot all = run(messages(engine).get());
    std::vector<v1::RunQueryResponse> answers;
    for (const DocumentSnapshot& document : all.docs) {
        v1::RunQueryResponse& answer = answers.emplace_back();
        *answer.mutable_document() = wire::documentToWire(names, document.path.split(u'/'), document.data);
        answer.mutable_read_time()->set_seconds(1);
    }
    return answers;
}

// Compares medians. With 6 ms for ours, 3 ms in process and 4 ms for the floor, the second line
// prints the floor as 1.33x in process and ours as 2.00x the floor.
void report(const char* what, const QList<double>& ours, const QList<double>& inProcess, const QList<double>& floor,
            const char* floorName)
{
    const bench::Pair pair{bench::median(ours), bench::median(inProcess)};
    const double bare = bench::median(floor);
    bench::report(what, pair, "ms", "in process", "<= 3x");
    std::printf("  %s: %.3f ms = %.2fx in process; ours = %.2fx that; goal %s\n", floorName, bare,
                bare / pair.baseline, pair.ours / bare, pair.ratio() <= 3 ? "met" : "not met");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Destruction runs in reverse order of declaration from here on: the watches go before their
    // clients, the server before the engine it serves, and the engine before the folder that holds
    // its files.
    QTemporaryDir folder;
    auto engine = EmbeddedDocuments::open(folder.path());
    for (int start = 0; start < documentCount; start += 500) {
        WriteBatch batch = engine->batch();
        for (int i = start; i < start + 500; ++i)
            batch.set(messages(*engine).doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))), message(i));
        run(batch.commit());
    }
    // Encoded before any measured write, so the bare stream carries just the 10,000 seeded
    // documents.
    BareGrpc bare(encodedAnswers(*engine));

    localservice::DocumentsGrpcServer::Options serverOptions;
    serverOptions.projectId = localProjectId;
    serverOptions.verifyToken = [](const QString& token) -> std::optional<VerifiedIdToken> {
        if (token != benchToken)
            return std::nullopt;
        return VerifiedIdToken{QStringLiteral("bench"), QDateTime::currentSecsSinceEpoch() + 3600};
    };
    // The server works on the same engine object that the in-process side uses, which is why a
    // write from either side reaches both watches.
    const auto server = localservice::DocumentsGrpcServer::start(*engine, serverOptions);
    // Two clients, as two programs on one machine would have.
    GrpcDocuments::Options clientOptions{server->address(), localProjectId, false, [] { return token(); }};
    GrpcDocuments writer(clientOptions);
    GrpcDocuments reader(clientOptions);

    // Both watches are live before the first write, because each measure waits for both of them.
    Watch networkWatch(reader);
    Watch localWatch(*engine);
    QList<double> networkWrites, localWrites, roundTrips;
    for (int i = 0; i < writeRounds; ++i) {
        // Even serials go to the network writer and odd ones to the engine: 0 and 1, then 2 and 3.
        // They are thus unique and rising over the whole run, as writeToSnapshot needs.
        networkWrites.append(writeToSnapshot(writer, networkWatch, localWatch, 2 * i));
        localWrites.append(writeToSnapshot(*engine, localWatch, networkWatch, 2 * i + 1));
        roundTrips.append(bare.roundTrip());
    }
    QList<double> networkQueries, localQueries, bareStreams;
    // The queries run after all the writes, so the collection has the same size in every round and
    // for both stores.
    for (int i = 0; i < queryRounds; ++i) {
        networkQueries.append(queryAll(reader));
        localQueries.append(queryAll(*engine));
        bareStreams.append(bare.stream());
    }
    std::printf("medians of %d and %d rounds, %d documents in the collection\n", writeRounds, queryRounds,
                documentCount);
    report("write -> live snapshot in another client over gRPC", networkWrites, localWrites, roundTrips,
           "a bare gRPC round trip");
    report("one-time query of 10,000 documents over gRPC", networkQueries, localQueries, bareStreams,
           "10,000 answers encoded beforehand, streamed by bare gRPC");
    return 0;
}
