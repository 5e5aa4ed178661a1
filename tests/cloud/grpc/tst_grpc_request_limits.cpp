// The document service against what any signed-in account could send it: requests past the
// cloud's own limits, and readers that stop reading.
#include "localservice/documents_grpc/protobuf_log_limit.h"
#include "platform/cloud/grpc/wire_values.h"
#include "platform/system/clock.h"
#include "tests/cloud/grpc/grpc_fixture.h"
#include "tests/support/resident_memory.h"

#include <QtTest>
#include <future>
#include <mutex>
#include <thread>
#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

using cloud::Value;
using cloud::ValueMap;
using test_support::await;
using test_support::waitUntil;
namespace v1 = google::firestore::v1;
namespace wire = cloud::wire;

using CommitShape = std::function<void(v1::CommitRequest&)>;
Q_DECLARE_METATYPE(CommitShape)
Q_DECLARE_METATYPE(grpc::StatusCode)

namespace {

const wire::DatabaseNames names(cloud::localProjectId);

// "a.a.a..." with `count` names.
std::string pathOfNames(int count)
{
    std::string path = "a";
    for (int i = 1; i < count; ++i)
        path += ".a";
    return path;
}

// One name, quoted, `bytes` long in all.
std::string quotedPathOfBytes(std::size_t bytes)
{
    return '`' + std::string(bytes - 2, 'x') + '`';
}

v1::Write* setDocument(v1::CommitRequest& request, const QString& id)
{
    v1::Write* write = request.add_writes();
    write->mutable_update()->set_name(names.documentName({"notes", id}));
    return write;
}

CommitShape transformAt(std::string path)
{
    return [path](v1::CommitRequest& request) {
        auto* transform = setDocument(request, "n1")->add_update_transforms();
        transform->set_field_path(path);
        transform->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
    };
}

// A document whose one text field makes it `bytes` long on the wire, `count` times.
CommitShape documentsOfBytes(std::size_t bytes, int count = 1)
{
    return [bytes, count](v1::CommitRequest& request) {
        for (int i = 0; i < count; ++i) {
            v1::Write* write = setDocument(request, QStringLiteral("n%1").arg(i + 1));
            auto& field = (*write->mutable_update()->mutable_fields())["text"];
            // The length prefixes around the text grow with it: shortened until it fits.
            std::size_t text = bytes;
            while (true) {
                field.set_string_value(std::string(text, 't'));
                const std::size_t size = write->update().ByteSizeLong();
                if (size <= bytes && size + 3 > bytes) {
                    field.set_string_value(std::string(text + bytes - size, 't'));
                    break;
                }
                text -= size - bytes;
            }
        }
    };
}

v1::Value nestedMaps(int depth)
{
    v1::Value value;
    value.set_integer_value(1);
    for (int i = 0; i < depth; ++i) {
        v1::Value outer;
        (*outer.mutable_map_value()->mutable_fields())["m"] = std::move(value);
        value = std::move(outer);
    }
    return value;
}

// The blocking call runs on a thread of its own: the service answers from this one.
template <typename Call>
auto onItsOwnThread(Call call)
{
    auto result = std::async(std::launch::async, std::move(call));
    waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

grpc::Status commitRaw(const QString& address, const std::string& token, const v1::CommitRequest& request)
{
    return onItsOwnThread([&] {
        auto stub = v1::Firestore::NewStub(grpc::CreateChannel(address.toStdString(), grpc::InsecureChannelCredentials()));
        grpc::ClientContext context;
        context.AddMetadata("authorization", "Bearer " + token);
        v1::CommitResponse response;
        return stub->Commit(&context, request, &response);
    });
}

// A Listen stream with one target on a collection, on a thread of its own. It reads until
// the target's first consistent snapshot or the stream's end, then reads nothing more and
// stays open until it is destroyed.
class SilentListen {
public:
    SilentListen(const QString& address, const std::string& token, const std::string& collection)
        : thread([this, address, token, collection] { run(address.toStdString(), token, collection); })
    {
    }

    ~SilentListen()
    {
        context.TryCancel();
        released.set_value();
        thread.join();
    }

    // OK when the target was served; the stream's status when it was refused instead.
    grpc::StatusCode outcome()
    {
        auto future = result.get_future();
        waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    }

private:
    void run(const std::string& address, const std::string& token, const std::string& collection)
    {
        auto stub = v1::Firestore::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
        context.AddMetadata("authorization", "Bearer " + token);
        auto stream = stub->Listen(&context);
        v1::ListenRequest request;
        request.set_database(names.database());
        auto* target = request.mutable_add_target();
        target->set_target_id(1);
        target->mutable_query()->set_parent(names.documentName({}));
        target->mutable_query()->mutable_structured_query()->add_from()->set_collection_id(collection);
        stream->Write(request);
        v1::ListenResponse response;
        while (stream->Read(&response)) {
            const auto& change = response.target_change();
            if (response.has_target_change() && change.target_change_type() == v1::TargetChange::NO_CHANGE
                && change.target_ids().empty()) {
                result.set_value(grpc::StatusCode::OK);
                released.get_future().wait();
                return;
            }
        }
        result.set_value(stream->Finish().error_code());
    }

    grpc::ClientContext context;
    std::promise<grpc::StatusCode> result;
    std::promise<void> released;
    std::thread thread;
};

}  // namespace

class TestGrpcRequestLimits : public QObject, private test_support::GrpcClientCase {
    Q_OBJECT

private:
    std::string token(const QString& email = QStringLiteral("ana@mivora.test"))
    {
        if (email == QStringLiteral("ana@mivora.test"))
            return await(fixture->user->getIdToken(false)).toStdString();
        await(fixture->identity->createAccount(email, QStringLiteral("secret1"), QStringLiteral("Other"), true));
        const cloud::UserPtr other = await(fixture->identity->signInWithEmailAndPassword(email, QStringLiteral("secret1")));
        return await(other->getIdToken(false)).toStdString();
    }

    void putLargeDocuments(const QString& collection, int count, char fill, int bytes = 1000 * 1000)
    {
        for (int i = 0; i < count; ++i) {
            await(fixture->engine->collection(collection)
                      .doc(QStringLiteral("d%1").arg(i))
                      .set({{"text", QString(bytes, QLatin1Char(fill))}}));
        }
    }

private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void commitsPastTheCloudsLimitsAreRefused_data()
    {
        QTest::addColumn<CommitShape>("shape");
        QTest::addColumn<grpc::StatusCode>("expected");
        const auto invalid = grpc::StatusCode::INVALID_ARGUMENT;
        QTest::newRow("a transform's path of 100,000 names") << transformAt(pathOfNames(100'000)) << invalid;
        QTest::newRow("a mask's path of 100,000 names") << CommitShape([](v1::CommitRequest& request) {
            v1::Write* write = setDocument(request, "n1");
            (*write->mutable_update()->mutable_fields())["a"].set_integer_value(1);
            write->mutable_update_mask()->add_field_paths(pathOfNames(100'000));
        }) << invalid;
        QTest::newRow("a path of 22 names") << transformAt(pathOfNames(wire::maximumDepth + 2)) << invalid;
        QTest::newRow("a path of 21 names") << transformAt(pathOfNames(wire::maximumDepth + 1)) << grpc::StatusCode::OK;
        QTest::newRow("a path of 1,501 bytes")
            << transformAt(quotedPathOfBytes(wire::maximumFieldPathBytes + 1)) << invalid;
        QTest::newRow("a path of 1,500 bytes")
            << transformAt(quotedPathOfBytes(wire::maximumFieldPathBytes)) << grpc::StatusCode::OK;
        QTest::newRow("a value nested 21 deep") << CommitShape([](v1::CommitRequest& request) {
            (*setDocument(request, "n1")->mutable_update()->mutable_fields())["m"] = nestedMaps(wire::maximumDepth + 1);
        }) << invalid;
        QTest::newRow("array union elements past the depth at the end of a deep path")
            << CommitShape([](v1::CommitRequest& request) {
                   auto* transform = setDocument(request, "n1")->add_update_transforms();
                   transform->set_field_path(pathOfNames(wire::maximumDepth));
                   *transform->mutable_append_missing_elements()->add_values() = nestedMaps(2);
               })
            << invalid;
        QTest::newRow("a document one byte over 1 MiB") << documentsOfBytes(wire::maximumDocumentBytes + 1) << invalid;
        QTest::newRow("a document of 1 MiB") << documentsOfBytes(wire::maximumDocumentBytes) << grpc::StatusCode::OK;
        // gRPC's own answer: it refuses the request from its length, before reading it.
        QTest::newRow("a request over 10 MiB") << documentsOfBytes(wire::maximumDocumentBytes, 11)
                                               << grpc::StatusCode::RESOURCE_EXHAUSTED;
        QTest::newRow("a request of 9 MiB") << documentsOfBytes(wire::maximumDocumentBytes, 9) << grpc::StatusCode::OK;
    }

    void commitsPastTheCloudsLimitsAreRefused()
    {
        QFETCH(CommitShape, shape);
        QFETCH(grpc::StatusCode, expected);
        v1::CommitRequest request;
        request.set_database(names.database());
        shape(request);
        const grpc::Status status = commitRaw(fixture->server->address(), token(), request);
        QCOMPARE(status.error_code(), expected);
        QCOMPARE(await(fixture->engine->collection("notes").doc("n1").get()).exists, expected == grpc::StatusCode::OK);

        // The service lives on and serves the next request.
        await(client->collection("notes").doc("after").set({{"a", 1}}));
        QVERIFY(await(fixture->engine->collection("notes").doc("after").get()).exists);
    }

    // libprotobuf logs a line for each text it finds not UTF-8 in a request: an account
    // sending many must not fill the service's log with them.
    void textsNotUtf8AreLoggedOnceAMinute()
    {
        platform::ManualClock clock(QDateTime::currentDateTimeUtc());
        platform::setClock(&clock);
        std::mutex linesLock;
        QStringList lines;
        const localservice::ProtobufLogSink before = localservice::replaceProtobufLogSink([&](const std::string& line) {
            const std::lock_guard lock(linesLock);
            lines.append(QString::fromStdString(line));
        });
        const auto restore = qScopeGuard([&] {
            localservice::replaceProtobufLogSink(before);
            platform::setClock(nullptr);
        });
        const auto invalidTextLines = [&] {
            const std::lock_guard lock(linesLock);
            return lines.filter(QStringLiteral("invalid UTF-8"));
        };
        const auto sendInvalidText = [&] {
            v1::CommitRequest request;
            request.set_database(names.database());
            (*setDocument(request, "n1")->mutable_update()->mutable_fields())["text"].set_string_value("\xff\xfe");
            QVERIFY(!commitRaw(fixture->server->address(), token(), request).ok());
        };

        for (int i = 0; i < 20; ++i)
            sendInvalidText();
        QCOMPARE(invalidTextLines().size(), 1);

        clock.advance(60 * 1000);
        sendInvalidText();
        const QStringList written = invalidTextLines();
        QCOMPARE(written.size(), 2);
        QVERIFY2(written.last().contains(QStringLiteral("more like it were not written")), qPrintable(written.last()));
        QVERIFY(!await(fixture->engine->collection("notes").doc("n1").get()).exists);
    }

    // A read of one large document named many times, by a client that stops reading: the
    // answers are made as the client takes them, so the service holds one at a time.
    void batchGetOfAReaderThatStopsHoldsLittle()
    {
        putLargeDocuments("big", 1, 'b', 300 * 1000);
        v1::BatchGetDocumentsRequest request;
        request.set_database(names.database());
        for (int i = 0; i < 1000; ++i)
            request.add_documents(names.documentName({"big", "d0"}));
        test_support::PeakGrowth growth;
        grpc::ClientContext silent;
        silent.AddMetadata("authorization", "Bearer " + token());
        std::promise<void> stop;
        std::thread reader([&, stopped = stop.get_future()] {
            // On a connection of its own, whose client takes no more than a small window
            // ahead of what it reads: what waits is the service's.
            grpc::ChannelArguments narrow;
            narrow.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
            narrow.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
            narrow.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 64 * 1024);
            auto stub = v1::Firestore::NewStub(grpc::CreateCustomChannel(
                fixture->server->address().toStdString(), grpc::InsecureChannelCredentials(), narrow));
            auto answers = stub->BatchGetDocuments(&silent, request);
            stopped.wait();
            silent.TryCancel();
        });
        // The same read by a client that takes everything: once it has, the silent one's
        // request has been served as far as its client lets it.
        const int read = onItsOwnThread([&] {
            auto stub = v1::Firestore::NewStub(
                grpc::CreateChannel(fixture->server->address().toStdString(), grpc::InsecureChannelCredentials()));
            grpc::ClientContext context;
            context.AddMetadata("authorization", "Bearer " + token());
            auto answers = stub->BatchGetDocuments(&context, request);
            v1::BatchGetDocumentsResponse answer;
            int count = 0;
            while (answers->Read(&answer))
                ++count;
            return count;
        });
        QCOMPARE(read, 1000);
        const qint64 held = growth.bytes();
        stop.set_value();
        reader.join();
        // 300 MB and more if the answers were queued for the silent client; the reader's
        // own traffic passes through the process meanwhile.
        QVERIFY2(held < test_support::memoryBound(128 * 1024 * 1024), qPrintable(QString::number(held >> 20)));
    }

    // Listen streams that never read, each with more waiting than its own limit allows:
    // together they hold no more than the service's budget, however many there are.
    void silentListensShareOneBudget()
    {
        fixture->serverOptions.maximumQueuedBytes = 16 * 1024 * 1024;
        restartServer();
        putLargeDocuments("big", 4, 'a');
        const std::string ana = token();
        std::vector<std::unique_ptr<SilentListen>> streams;
        for (int i = 0; i < 20; ++i) {
            streams.push_back(std::make_unique<SilentListen>(fixture->server->address(), ana, "big"));
            QCOMPARE(streams.back()->outcome(), grpc::StatusCode::OK);
        }
        test_support::PeakGrowth growth;
        for (char round = 'b'; round < 'j'; ++round)
            putLargeDocuments("big", 4, round);
        test_support::drainEvents();
        const qint64 held = growth.bytes();
        streams.clear();
        // Each stream would hold 32 MB, 640 MB in all, under its own limit alone.
        QVERIFY2(held < test_support::memoryBound(160 * 1024 * 1024), qPrintable(QString::number(held >> 20)));
        // The service still serves a reader.
        QCOMPARE(SilentListen(fixture->server->address(), ana, "big").outcome(), grpc::StatusCode::OK);
    }

    // Streams are counted per account and for the whole service; a closed one frees its
    // place.
    void listenStreamsAreCappedPerAccountAndInAll()
    {
        fixture->serverOptions.listenLimits = {.streamsPerAccount = 2, .targetsPerAccount = 2, .streams = 3, .targets = 3};
        restartServer();
        const QString address = fixture->server->address();
        const std::string ana = token();
        const std::string ben = token(QStringLiteral("ben@mivora.test"));
        const auto served = grpc::StatusCode::OK;
        const auto refused = grpc::StatusCode::RESOURCE_EXHAUSTED;

        auto first = std::make_unique<SilentListen>(address, ana, "groups");
        QCOMPARE(first->outcome(), served);
        SilentListen second(address, ana, "groups");
        QCOMPARE(second.outcome(), served);
        QCOMPARE(SilentListen(address, ana, "groups").outcome(), refused);  // the account's third

        SilentListen third(address, ben, "groups");
        QCOMPARE(third.outcome(), served);
        QCOMPARE(SilentListen(address, ben, "groups").outcome(), refused);  // the service's fourth

        first.reset();
        QVERIFY(waitUntil([&] { return SilentListen(address, ben, "groups").outcome() == served; }));
    }
};

QTEST_GUILESS_MAIN(TestGrpcRequestLimits)
#include "tst_grpc_request_limits.moc"
