#include "platform/cloud/cloud_error.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/grpc/grpc_documents.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_writes.h"
#include "tests/fuzz/fuzz_targets.h"

#include <google/firestore/v1/firestore.pb.h>
#include <google/protobuf/stubs/logging.h>

namespace v1 = google::firestore::v1;
namespace wire = cloud::wire;

namespace {

// Decoding names documents and collections of a store but never reads or writes one.
class UnreadStore final : public cloud::Documents {
public:
    QCoro::Task<cloud::DocumentSnapshot> getDocument(cloud::DocumentReference) override { unreached(); }
    QCoro::Task<cloud::QuerySnapshot> getQuery(cloud::Query) override { unreached(); }
    QCoro::Task<void> commit(QList<cloud::Write>) override { unreached(); }
    cloud::ListenerRegistration listenDocument(const cloud::DocumentReference&, cloud::DocumentCallback,
                                               cloud::ErrorCallback) override
    {
        unreached();
    }
    cloud::ListenerRegistration listenQuery(const cloud::Query&, cloud::QueryCallback, cloud::ErrorCallback) override
    {
        unreached();
    }

private:
    [[noreturn]] static void unreached() { fuzz::fail("decoding a request reached the store"); }
};

UnreadStore store;
const wire::DatabaseNames names(cloud::localProjectId);

void commit(const v1::CommitRequest& request)
{
    for (const v1::Write& write : request.writes())
        wire::writeFromWire(store, names, write);
}

void batchGet(const v1::BatchGetDocumentsRequest& request)
{
    for (const std::string& name : request.documents())
        names.documentPath(name);
}

void runQuery(const v1::RunQueryRequest& request)
{
    if (request.has_structured_query())
        wire::queryFromWire(store, names, request.parent(), request.structured_query());
}

void listen(const v1::ListenRequest& request)
{
    if (!request.has_add_target())
        return;
    const v1::Target& target = request.add_target();
    if (target.has_query())
        wire::queryFromWire(store, names, target.query().parent(), target.query().structured_query());
    else if (target.has_documents())
        for (const std::string& name : target.documents().documents())
            names.documentPath(name);
}

// Every request names fields by paths in this text form; a client writes them with
// fieldPathToWire, so a path read back must name the same fields.
void fieldPath(QByteArrayView bytes)
{
    const std::string text = bytes.toByteArray().toStdString();
    // Requests carry only UTF-8 (the protocol's parser refuses anything else).
    if (QString::fromStdString(text).toStdString() != text)
        return;
    QStringList fieldNames;
    try {
        fieldNames = wire::fieldPathFromWire(text);
    } catch (const wire::MalformedMessage&) {
        return;
    }
    QStringList again;
    try {
        again = wire::fieldPathFromWire(wire::fieldPathToWire(fieldNames));
    } catch (const wire::MalformedMessage&) {
        fuzz::fail("a field path written from one that was read is refused");
    }
    fuzz::require(again == fieldNames, "a field path reads back with other names");
}

template<typename Request>
void decode(QByteArrayView bytes, void (*read)(const Request&))
{
    // A text that is not UTF-8 fails the parse with a log line each time; the fuzzer makes
    // thousands a second.
    const google::protobuf::LogSilencer quiet;
    Request request;
    if (!request.ParseFromArray(bytes.data(), int(bytes.size())))
        return;
    // The service answers these as an invalid argument; anything else thrown would reach
    // the client as an internal error, which a request must not be able to cause.
    try {
        read(request);
    } catch (const wire::MalformedMessage&) {
    } catch (const cloud::CloudError&) {
    }
}

}  // namespace

namespace fuzz {

void documentRequests(QByteArrayView bytes)
{
    // The service takes no request larger than this, and the bytes hold one more.
    if (bytes.isEmpty() || bytes.size() > wire::maximumRequestBytes + 1)
        return;
    const QByteArrayView request = bytes.sliced(1);
    switch (static_cast<unsigned char>(bytes.front()) % 5) {
    case 0:
        return decode<v1::CommitRequest>(request, commit);
    case 1:
        return decode<v1::BatchGetDocumentsRequest>(request, batchGet);
    case 2:
        return decode<v1::RunQueryRequest>(request, runQuery);
    case 3:
        return decode<v1::ListenRequest>(request, listen);
    default:
        return fieldPath(request);
    }
}

}  // namespace fuzz
