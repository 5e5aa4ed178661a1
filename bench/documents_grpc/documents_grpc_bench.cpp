#include "localservice/documents_grpc/documents_grpc_server.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/grpc/grpc_documents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace cloud;

namespace {

constexpr int documentCount = 10'000;
constexpr int repetitions = 15;
const QString benchToken = QStringLiteral("bench-token");

template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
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
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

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

double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

ValueMap message(int i)
{
    return {{"text", QStringLiteral("message %1").arg(i)},
            {"senderUid", QStringLiteral("u%1").arg(i % 100)},
            {"createdAt", Timestamp(i + 1, 0)}};
}

// The newest message a live query of the chat shows, kept up to date.
struct Watch {
    QString newest;
    ListenerRegistration registration;

    explicit Watch(Documents& reader)
    {
        registration = reader.collection("group_chats").doc("c1").collection("messages")
                           .orderBy("createdAt", Query::Direction::Descending)
                           .limit(30)
                           .snapshots(
                               [this](const QuerySnapshot& snapshot) {
                                   if (!snapshot.docs.isEmpty())
                                       newest = snapshot.docs.first().id;
                               },
                               {});
        while (newest.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

// Milliseconds from a write in `writer` until the live query of `watch` shows it.
double writeToSnapshot(Documents& writer, Watch& watch, int serial)
{
    const QString id = QStringLiteral("w%1").arg(serial);
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<void> writing =
        writer.collection("group_chats").doc("c1").collection("messages").doc(id).set(message(documentCount + serial));
    while (watch.newest != id)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    run(std::move(writing));
    return elapsed;
}

double queryAll(Documents& store)
{
    QElapsedTimer timer;
    timer.start();
    const QuerySnapshot result = run(store.collection("group_chats").doc("c1").collection("messages").get());
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (result.size() < documentCount)
        qFatal("the query returned %lld documents", qlonglong(result.size()));
    return elapsed;
}

void report(const char* what, double network, double inProcess)
{
    std::printf("%-52s gRPC %8.3f ms   in-process %8.3f ms   ratio %6.1fx\n", what, network, inProcess,
                network / inProcess);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    auto engine = EmbeddedDocuments::open(folder.path());
    auto messages = engine->collection("group_chats").doc("c1").collection("messages");
    for (int start = 0; start < documentCount; start += 500) {
        WriteBatch batch = engine->batch();
        for (int i = start; i < start + 500; ++i)
            batch.set(messages.doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))), message(i));
        run(batch.commit());
    }

    localservice::DocumentsGrpcServer::Options serverOptions;
    serverOptions.projectId = localProjectId;
    serverOptions.verifyToken = [](const QString& token) -> std::optional<QString> {
        return token == benchToken ? std::optional<QString>(QStringLiteral("bench")) : std::nullopt;
    };
    const auto server = localservice::DocumentsGrpcServer::start(*engine, serverOptions);
    // Two clients, as two programs on one machine would have.
    GrpcDocuments::Options clientOptions{server->address(), localProjectId, false, [] { return token(); }};
    GrpcDocuments writer(clientOptions);
    GrpcDocuments reader(clientOptions);

    Watch networkWatch(reader);
    Watch localWatch(*engine);
    QList<double> networkWrites, localWrites, networkQueries, localQueries;
    for (int i = 0; i < repetitions; ++i) {
        networkWrites.append(writeToSnapshot(writer, networkWatch, 2 * i));
        localWrites.append(writeToSnapshot(*engine, localWatch, 2 * i + 1));
        networkQueries.append(queryAll(reader));
        localQueries.append(queryAll(*engine));
    }
    std::printf("medians of %d runs, %d documents in the collection\n", repetitions, documentCount);
    report("write -> live snapshot in another client", median(networkWrites), median(localWrites));
    report("one-time query of 10,000 documents", median(networkQueries), median(localQueries));
    return 0;
}
