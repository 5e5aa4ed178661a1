/*
 * Puts the client and the wire decoders in front of malformed, misplaced, oversized and random
 * messages. The first half runs a real gRPC server in this process whose answers are scripted: a
 * test stores a function in the service, makes a client call, and gRPC runs that function on a
 * thread of its own. The fuzz and nesting tests skip the network and hand protobuf messages
 * straight to the decoders. There a message may be taken or refused with the decoders' own
 * exceptions; any other exception fails the test. One server and one client serve the whole run,
 * so a script stays in place until the next test replaces it.
 */
#include "platform/cloud/grpc/grpc_calls.h"
#include "platform/cloud/grpc/grpc_documents.h"
#include "platform/cloud/grpc/listen_target.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_writes.h"
#include "tests/cloud/grpc/grpc_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

using cloud::CloudError;
using test_support::await;
using test_support::waitUntil;
namespace v1 = google::firestore::v1;
namespace wire = cloud::wire;

// Lets the data tables below carry answer scripts and lists of messages.
Q_DECLARE_METATYPE(std::function<void(v1::BatchGetDocumentsResponse&)>)
Q_DECLARE_METATYPE(QList<google::firestore::v1::ListenResponse>)

namespace {

// Builds full resource names in the project that the client under test is set to, so a scripted
// document is in the right database unless a row names another one.
const wire::DatabaseNames names(cloud::localProjectId);

// A service that answers every call with what the test scripted, as a broken or hostile
// server might.
class ScriptedService final : public v1::Firestore::Service {
public:
    // Called from gRPC's threads, so a script must be in place before the client makes the
    // matching call; calling an empty std::function throws.
    std::function<void(v1::BatchGetDocumentsResponse&)> batchGet;
    std::function<void(grpc::ServerWriter<v1::RunQueryResponse>*)> runQuery;
    std::function<void(grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest>*)> listen;

    grpc::Status BatchGetDocuments(grpc::ServerContext*, const v1::BatchGetDocumentsRequest*,
                                   grpc::ServerWriter<v1::BatchGetDocumentsResponse>* writer) override
    {
        // A script fills in one answer, and the stream then ends with OK. Whatever error the
        // client reports is therefore its own judgement of the content, not a status sent by the
        // service.
        v1::BatchGetDocumentsResponse answer;
        batchGet(answer);
        writer->Write(answer);
        return grpc::Status::OK;
    }
    grpc::Status RunQuery(grpc::ServerContext*, const v1::RunQueryRequest*,
                          grpc::ServerWriter<v1::RunQueryResponse>* writer) override
    {
        runQuery(writer);
        return grpc::Status::OK;
    }
    grpc::Status Listen(grpc::ServerContext*,
                        grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest>* stream) override
    {
        // Waits for the client's opening request, so the script's messages follow it as in a real
        // exchange. What the request asks for is not looked at. When the script returns, the
        // stream ends with OK.
        v1::ListenRequest request;
        stream->Read(&request);
        listen(stream);
        return grpc::Status::OK;
    }
};

// A document with a single entry called "field", at a path given in parts: {"groups", "g1"} is g1
// in the collection groups.
v1::Document document(const QStringList& path, const v1::Value& value)
{
    v1::Document out;
    out.set_name(names.documentName(path));
    (*out.mutable_fields())["field"] = value;
    return out;
}

// With `forTarget` false the list of target IDs stays empty, which in the listen protocol means
// the change concerns all targets of the stream.
v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, bool forTarget)
{
    v1::ListenResponse response;
    response.mutable_target_change()->set_target_change_type(type);
    if (forTarget)
        response.mutable_target_change()->add_target_ids(wire::ListenTarget::targetId);
    response.mutable_target_change()->mutable_read_time()->set_seconds(1);
    return response;
}

v1::ListenResponse change(const v1::Document& document)
{
    v1::ListenResponse response;
    *response.mutable_document_change()->mutable_document() = document;
    response.mutable_document_change()->add_target_ids(wire::ListenTarget::targetId);
    return response;
}

// A well-formed listen exchange, the seed that the fuzzer mutates.
QList<v1::ListenResponse> validExchange()
{
    v1::Value text;
    text.set_string_value("hello");
    // A map holding a list holding 7, so that mutated copies also reach the decoding of nested
    // values.
    v1::Value nested;
    (*nested.mutable_map_value()->mutable_fields())["list"].mutable_array_value()->add_values()->set_integer_value(7);
    // The order matters: the target is added, its two documents follow, CURRENT says that the
    // result is complete, and the mark without a target ID makes it a consistent snapshot.
    return {targetChange(v1::TargetChange::ADD, true),
            change(document({"groups", "g1"}, text)),
            change(document({"groups", "g2"}, nested)),
            targetChange(v1::TargetChange::CURRENT, true),
            targetChange(v1::TargetChange::NO_CHANGE, false)};
}

}  // namespace

// The client against answers no honest service sends: each must end in a clear database
// error, within bounded memory, never a crash.
class TestGrpcHostileAnswers : public QObject {
    Q_OBJECT

private:
    // Declared before the server, which only points to it: members are destroyed in reverse order,
    // so the service outlives the server.
    ScriptedService service;
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<cloud::GrpcDocuments> client;
    QString address;

    // Sets no source of identity tokens, as the scripted service does not look at any.
    std::unique_ptr<cloud::GrpcDocuments> clientOf(const QString& at)
    {
        cloud::GrpcDocuments::Options options;
        options.address = at;
        options.projectId = cloud::localProjectId;
        return std::make_unique<cloud::GrpcDocuments>(options);
    }

    // Gives the message of a database error, or a text in brackets for any other outcome. Those
    // texts cannot match an expected message, and they show up in the test's output when the
    // comparison fails.
    static QString databaseFailure(QCoro::Task<void> task)
    {
        try {
            await(std::move(task));
        } catch (const CloudError& error) {
            return error.kind() == CloudError::Kind::Database ? error.message() : QStringLiteral("(wrong kind)");
        }
        return QStringLiteral("(no failure)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        grpc::ServerBuilder builder;
        int port = 0;
        // Port 0 lets the system pick a free one; BuildAndStart writes the number into `port`, and
        // it stays 0 if the address could not be bound.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&service);
        // The oversized answer has to get out of the server for the client's limit to be what
        // refuses it, so this must stay above wire::maximumAnswerBytes.
        builder.SetMaxSendMessageSize(64 * 1024 * 1024);
        server = builder.BuildAndStart();
        QVERIFY(server && port);
        address = QStringLiteral("127.0.0.1:%1").arg(port);
        client = clientOf(address);
    }

    void cleanupTestCase()
    {
        // The client lets go of its calls first. The deadline of now then makes the server cancel
        // whatever is still open instead of waiting for it.
        client.reset();
        server->Shutdown(std::chrono::system_clock::now());
    }

    void readAnswers_data()
    {
        // Each answer is given to a read of users/ana, and the second column is a part of the
        // error text that shows it was refused for the intended reason.
        QTest::addColumn<std::function<void(v1::BatchGetDocumentsResponse&)>>("answer");
        QTest::addColumn<QString>("mentions");
        using Answer = std::function<void(v1::BatchGetDocumentsResponse&)>;
        QTest::newRow("another project") << Answer([](v1::BatchGetDocumentsResponse& a) {
            a.mutable_found()->set_name("projects/other/databases/(default)/documents/users/ana");
        }) << "outside the project";
        // The name is in the right project and well formed, yet it is not the document that was
        // asked for.
        QTest::newRow("another document") << Answer([](v1::BatchGetDocumentsResponse& a) {
            v1::Value text;
            text.set_string_value("giorgi's");
            *a.mutable_found() = document({"users", "giorgi"}, text);
        }) << "another document";
        QTest::newRow("bytes value") << Answer([](v1::BatchGetDocumentsResponse& a) {
            v1::Value bytes;
            bytes.set_bytes_value("\x01\x02");
            *a.mutable_found() = document({"users", "ana"}, bytes);
        }) << "type";
        QTest::newRow("value without type") << Answer([](v1::BatchGetDocumentsResponse& a) {
            *a.mutable_found() = document({"users", "ana"}, v1::Value());
        }) << "without a type";
        QTest::newRow("bad time stamp") << Answer([](v1::BatchGetDocumentsResponse& a) {
            v1::Value time;
            // Nanoseconds of a protobuf timestamp run from 0 to 999,999,999, also for times before
            // 1970.
            time.mutable_timestamp_value()->set_nanos(-5);
            *a.mutable_found() = document({"users", "ana"}, time);
        }) << "nanoseconds";
        QTest::newRow("oversized") << Answer([](v1::BatchGetDocumentsResponse& a) {
            v1::Value big;
            // The string alone is one byte over the limit, so the whole message, with its name and
            // framing, is over it as well.
            big.set_string_value(std::string(wire::maximumAnswerBytes + 1, 'x'));
            *a.mutable_found() = document({"users", "ana"}, big);
        }) << "resource exhausted";
    }

    void readAnswers()
    {
        QFETCH(std::function<void(v1::BatchGetDocumentsResponse&)>, answer);
        QFETCH(QString, mentions);
        service.batchGet = answer;
        try {
            await(client->collection("users").doc("ana").get());
            QFAIL("the answer was taken");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::Database);
            // The kind alone would also fit a lost connection; only the text tells the refusals
            // apart.
            QVERIFY2(error.message().contains(mentions), qPrintable(error.message()));
        }
    }

    void queryAnswersOutsideTheQuery()
    {
        // The client asks for the collection groups and gets p1 of payments.
        service.runQuery = [](grpc::ServerWriter<v1::RunQueryResponse>* writer) {
            v1::RunQueryResponse answer;
            *answer.mutable_document() = document({"payments", "p1"}, {});
            writer->Write(answer);
        };
        try {
            await(client->collection("groups").get());
            QFAIL("a document of another collection was taken");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::Database);
        }
    }

    void hostileListenEndsWithOneError_data()
    {
        QTest::addColumn<QList<v1::ListenResponse>>("messages");
        v1::ListenResponse foreign = change(document({"payments", "p1"}, {}));
        v1::ListenResponse otherTarget = change(document({"groups", "g1"}, {}));
        // Replaces the target ID that change() put in with one the client never asked for.
        otherTarget.mutable_document_change()->set_target_ids(0, 99);
        v1::ListenResponse removed = targetChange(v1::TargetChange::REMOVE, true);
        removed.mutable_target_change()->mutable_cause()->set_code(int(grpc::StatusCode::PERMISSION_DENIED));
        // Claims that the target matches 5 documents when the client has been sent none.
        v1::ListenResponse count;
        count.mutable_filter()->set_target_id(wire::ListenTarget::targetId);
        count.mutable_filter()->set_count(5);
        QTest::newRow("document outside the target") << QList<v1::ListenResponse>{foreign};
        QTest::newRow("another target") << QList<v1::ListenResponse>{otherTarget};
        QTest::newRow("target removed") << QList<v1::ListenResponse>{removed};
        QTest::newRow("count mismatch") << QList<v1::ListenResponse>{count};
        QTest::newRow("empty message") << QList<v1::ListenResponse>{v1::ListenResponse()};
        // With nothing put in front, the client gets only the valid exchange, and then the stream
        // ends under a listen that was meant to go on.
        QTest::newRow("stream ends") << QList<v1::ListenResponse>{};
    }

    void hostileListenEndsWithOneError()
    {
        QFETCH(QList<v1::ListenResponse>, messages);
        // Holds its own copy of the messages, because it runs on a gRPC thread and stays in the
        // service after this test function has returned.
        service.listen = [messages](grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest>* stream) {
            for (const auto& message : messages)
                stream->Write(message);
            // Sends a complete valid exchange after the bad message. A client that skipped the bad
            // one and carried on would show a snapshot, which the last check does not allow.
            for (const auto& message : validExchange())
                stream->Write(message);
        };
        QList<CloudError> errors;
        int snapshots = 0;
        auto registration = client->collection("groups").snapshots(
            [&](const cloud::QuerySnapshot&) { ++snapshots; }, [&](const CloudError& error) { errors.append(error); });
        QVERIFY(waitUntil([&] { return !errors.isEmpty(); }));
        // Gives a second error or a late snapshot the chance to arrive before they are counted.
        test_support::drainEvents();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().kind(), CloudError::Kind::Database);
        // Only a stream that ended after a valid exchange may have shown a snapshot first.
        QVERIFY(snapshots <= (messages.isEmpty() ? 1 : 0));
    }

    void notGrpcAtAll()
    {
        // A server that answers with bytes that are not HTTP/2 frames, then hangs up.
        QTcpServer garbage;
        QVERIFY(garbage.listen(QHostAddress::LocalHost));
        // Runs on this thread, while the event loop turns during the wait for the write below.
        connect(&garbage, &QTcpServer::newConnection, &garbage, [&] {
            QTcpSocket* socket = garbage.nextPendingConnection();
            socket->write(QByteArray(64, '\xff'));
            socket->disconnectFromHost();
        });
        auto lost = clientOf(QStringLiteral("127.0.0.1:%1").arg(garbage.serverPort()));
        const QString failure = databaseFailure(lost->collection("users").doc("ana").set({{"a", 1}}));
        // The prefix shows that the failure was reported as an answer of the service, and it rules
        // out both bracketed texts of databaseFailure.
        QVERIFY2(failure.startsWith(QStringLiteral("The document service answered")), qPrintable(failure));
    }

    // Randomised: mutated and random listen messages must be taken or refused, nothing else.
    void fuzzListenDecoding()
    {
        // A fixed seed gives the same messages on every run, so a failure can be repeated.
        QRandomGenerator random(20241217);
        QList<std::string> seeds;
        for (const auto& message : validExchange())
            seeds.append(message.SerializeAsString());
        int refused = 0;
        for (int round = 0; round < 20000; ++round) {
            // A target gathers state from message to message, so each round starts a new one and
            // feeds it up to six. Seeds are drawn at random, which also brings messages out of
            // order and more than once.
            wire::ListenTarget target(names, QStringLiteral("groups"), false);
            for (int step = 0; step < 6; ++step) {
                std::string bytes = seeds[random.bounded(int(seeds.size()))];
                // The upper bound is exclusive, so this makes 1 to 7 changes. A cut can leave
                // nothing to change, hence the check for empty bytes in the loop.
                const int flips = random.bounded(1, 8);
                for (int i = 0; i < flips && !bytes.empty(); ++i) {
                    const auto at = random.bounded(int(bytes.size()));
                    switch (random.bounded(3)) {
                    case 0:
                        bytes[at] = char(random.bounded(256));
                        break;
                    case 1:
                        bytes.resize(at);  // a truncated message
                        break;
                    default:
                        bytes.insert(bytes.begin() + at, char(random.bounded(256)));
                    }
                }
                v1::ListenResponse message;
                // Bytes that protobuf itself cannot parse would not reach the target in a real
                // stream either; they use up a step and do not count as refused.
                if (!message.ParseFromString(bytes))
                    continue;
                try {
                    target.apply(message);
                } catch (const wire::MalformedMessage&) {
                    ++refused;
                    break;
                } catch (const wire::ListenTarget::Removed&) {
                    // A removal is a proper end of the target, so the round stops without counting
                    // it as a refusal.
                    break;
                }
                // Whatever sequence was taken, the documents held in memory stay within the limit.
                QVERIFY(target.documents().size() <= wire::ListenTarget::maximumDocuments);
            }
        }
        // Guards against a run that proves nothing because no mutated message got as far as being
        // refused.
        QVERIFY(refused > 0);
    }

    // The server's readers of requests, fed mutated queries and writes.
    void fuzzRequestDecoding()
    {
        // Declared before the store, so the store is closed before its folder is deleted.
        QTemporaryDir folder;
        auto store = cloud::EmbeddedDocuments::open(folder.path());
        const cloud::Query query = store->collection("groups")
                                       .whereArrayContains("enrolledUids", "ana")
                                       .orderBy("createdAt", cloud::Query::Direction::Descending)
                                       .limit(30);
        const wire::WireQuery wireQuery = wire::queryToWire(names, query);
        // Brings together a dotted field path, an array union and a server timestamp, so the
        // mutations touch plain fields and transforms alike.
        cloud::Write write{cloud::Write::Kind::Update, store->collection("group_chats").doc("c1"),
                           {{"lastReads.ana", 3}, {"tags", cloud::Value::arrayUnion({"a"})},
                            {"at", cloud::Value::serverTimestamp()}}};
        const v1::Write wireWrite = wire::writeToWire(names, write);
        QRandomGenerator random(777);
        const auto mutate = [&random](std::string bytes) {
            // Overwrites 1 to 5 bytes and never changes the length, unlike the listen fuzzer,
            // which also cuts and inserts.
            for (int i = random.bounded(1, 6); i > 0 && !bytes.empty(); --i)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            return bytes;
        };
        for (int round = 0; round < 20000; ++round) {
            v1::StructuredQuery mutatedQuery;
            if (mutatedQuery.ParseFromString(mutate(wireQuery.query.SerializeAsString()))) {
                try {
                    // The result is dropped: returning or throwing MalformedMessage are both fine
                    // here. Nothing is run or stored.
                    wire::queryFromWire(*store, names, wireQuery.parent, mutatedQuery);
                } catch (const wire::MalformedMessage&) {
                }
            }
            v1::Write mutatedWrite;
            if (mutatedWrite.ParseFromString(mutate(wireWrite.SerializeAsString()))) {
                try {
                    wire::writeFromWire(*store, names, mutatedWrite);
                } catch (const wire::MalformedMessage&) {
                }
            }
        }
        // And the honest forms read back as written.
        const cloud::Write back = wire::writeFromWire(*store, names, wireWrite);
        QCOMPARE(back.data, write.data);
        // Compares the queries by their serialised wire form, after a trip from wire to query and
        // back.
        QCOMPARE(wire::queryToWire(names, wire::queryFromWire(*store, names, wireQuery.parent, wireQuery.query))
                     .query.SerializeAsString(),
                 wireQuery.query.SerializeAsString());
    }

    void deepNestingIsRefused()
    {
        v1::Value value;
        v1::Value* inner = &value;
        // Wraps the value in 50 arrays, one inside the other, with `inner` pointing at the element
        // of the deepest so far.
        for (int depth = 0; depth < 50; ++depth)
            inner = inner->mutable_array_value()->add_values();
        // Gives the innermost value a type, so that the depth is the reason for the refusal and
        // not a value without a type.
        inner->set_integer_value(1);
        QVERIFY_THROWS_EXCEPTION(wire::MalformedMessage, wire::fromWire(value));
    }
};


QTEST_GUILESS_MAIN(TestGrpcHostileAnswers)
#include "tst_grpc_hostile_answers.moc"
