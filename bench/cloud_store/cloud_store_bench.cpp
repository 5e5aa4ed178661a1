#include "platform/cloud/embedded/embedded_documents.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace cloud;

namespace {

constexpr int documentCount = 10'000;

// The embedded store finishes its tasks without suspending, so a task is done on return.
template <typename T>
void run(QCoro::Task<T> task)
{
    QCoro::waitFor(std::move(task));
}

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<EmbeddedDocuments> store = EmbeddedDocuments::open(folder.path());
    CollectionReference messages = store->collection("group_chats").doc("c1").collection("messages");
    qint64 nextSecond = 0;

    Fixture()
    {
        // Filled in batches, as a seeded database would be.
        for (int start = 0; start < documentCount; start += 500) {
            WriteBatch batch = store->batch();
            for (int i = start; i < start + 500; ++i)
                batch.set(messages.doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))), next(i));
            run(batch.commit());
        }
    }

    ValueMap next(int i)
    {
        return {{"text", QStringLiteral("message %1").arg(i)},
                {"senderUid", QStringLiteral("u%1").arg(i % 100)},
                {"createdAt", Timestamp(++nextSecond, 0)}};
    }
};

void writeToLiveDelivery(benchmark::State& state)
{
    Fixture fixture;
    int deliveries = 0;
    const ListenerRegistration registration =
        fixture.messages.orderBy("createdAt", Query::Direction::Descending).limit(30).snapshots(
            [&](const QuerySnapshot&) { ++deliveries; }, {});
    QCoreApplication::processEvents();
    int written = 0;
    for (auto _ : state) {
        const int before = deliveries;
        run(fixture.messages.doc().set(fixture.next(documentCount + ++written)));
        while (deliveries == before)
            QCoreApplication::processEvents();
    }
}

void filteredQueryWithLimit(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        QuerySnapshot result = QCoro::waitFor(fixture.messages.whereEqualTo("senderUid", "u7").limit(30).get());
        benchmark::DoNotOptimize(result);
    }
}

}  // namespace

BENCHMARK(writeToLiveDelivery)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(filteredQueryWithLimit)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
