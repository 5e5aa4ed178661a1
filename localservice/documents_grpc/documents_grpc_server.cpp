/*
 * Puts the embedded store behind a gRPC server. gRPC runs the service's methods on threads of its
 * own, so a method takes what it needs from the call, posts a job to the core and returns its
 * reactor without waiting for the answer. The job starts a coroutine of the core, which answers
 * later through the reactor or through an outbox shared with it. Each job posted here also carries
 * a second function, which ends the call with the stopping status if the service stops first.
 */
#include "localservice/documents_grpc/documents_grpc_server.h"

#include "localservice/documents_grpc/documents_listen_call.h"
#include "localservice/documents_grpc/documents_server_core.h"
#include "localservice/documents_grpc/protobuf_log_limit.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <stdexcept>

namespace localservice {

namespace {

namespace v1 = google::firestore::v1;

// A call that answers with a stream of messages that are all known at once.
template <typename Response>
class AnswerStream : public grpc::ServerWriteReactor<Response> {
public:
    // The sink holds a bare pointer to this reactor, so it may be used only until OnDone detaches
    // the outbox.
    AnswerStream()
        : outbox(std::make_shared<GrpcOutbox<Response>>(typename GrpcOutbox<Response>::Sink{
              [this](const Response* response) { this->StartWrite(response); },
              [this](const grpc::Status& status) { this->Finish(status); }}))
    {
    }

    // Shared with the posted job, because a coroutine may still push answers after a cancelled
    // stream has deleted itself.
    std::shared_ptr<GrpcOutbox<Response>> outbox;

private:
    void OnWriteDone(bool ok) override { outbox->writeDone(ok); }
    // gRPC wants a Finish even for a cancelled call and holds back OnDone until it has one.
    void OnCancel() override { outbox->abort(grpc::Status::CANCELLED); }
    // The last callback gRPC makes on this object. The outbox is detached before the delete, since
    // others may still hold it.
    void OnDone() override
    {
        outbox->detach();
        delete this;
    }
};

class Service final : public v1::Firestore::CallbackService {
public:
    explicit Service(DocumentsServerCore& core) : core(core) {}

    grpc::ServerUnaryReactor* Commit(grpc::CallbackServerContext* context, const v1::CommitRequest* request,
                                     v1::CommitResponse* response) override
    {
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        // The request and response go as pointers: gRPC keeps them until the reactor is finished,
        // which happens at the end of the commit or on stopping. The token is copied out of the
        // context here.
        core.post({[this, reactor, request, response, token = bearerToken(*context)] {
                       // A QCoro coroutine goes on running after its Task is dropped; it reports
                       // its outcome through the reactor.
                       QCoro::Task<void> task = core.commit(token, request, response, reactor);
                       Q_UNUSED(task);
                   },
                   [reactor] { reactor->Finish(DocumentsServerCore::stopping()); }});
        return reactor;
    }

    grpc::ServerWriteReactor<v1::BatchGetDocumentsResponse>* BatchGetDocuments(
        grpc::CallbackServerContext* context, const v1::BatchGetDocumentsRequest* request) override
    {
        auto* stream = new AnswerStream<v1::BatchGetDocumentsResponse>();
        // The request is copied, unlike in Commit: a cancelled stream may end, and gRPC's request
        // with it, while the coroutine still waits for the store.
        core.post({[this, outbox = stream->outbox, request = *request, token = bearerToken(*context)] {
                       QCoro::Task<void> task = core.batchGet(token, request, outbox);
                       Q_UNUSED(task);
                   },
                   [outbox = stream->outbox] { outbox->abort(DocumentsServerCore::stopping()); }});
        return stream;
    }

    grpc::ServerWriteReactor<v1::RunQueryResponse>* RunQuery(grpc::CallbackServerContext* context,
                                                             const v1::RunQueryRequest* request) override
    {
        auto* stream = new AnswerStream<v1::RunQueryResponse>();
        core.post({[this, outbox = stream->outbox, request = *request, token = bearerToken(*context)] {
                       QCoro::Task<void> task = core.runQuery(token, request, outbox);
                       Q_UNUSED(task);
                   },
                   [outbox = stream->outbox] { outbox->abort(DocumentsServerCore::stopping()); }});
        return stream;
    }

    grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse>* Listen(
        grpc::CallbackServerContext* context) override
    {
        return new DocumentsListenCall(core, bearerToken(*context));
    }

private:
    // The token after "Bearer ", so "Bearer abc" gives "abc". A missing header or another scheme
    // gives an empty string, which the core treats as nobody's call.
    static QString bearerToken(const grpc::CallbackServerContext& context)
    {
        const auto found = context.client_metadata().find("authorization");
        if (found == context.client_metadata().end())
            return {};
        // Metadata values are not null-terminated, so the length has to be passed.
        const QString value = QString::fromUtf8(found->second.data(), qsizetype(found->second.size()));
        return value.startsWith(QLatin1String("Bearer ")) ? value.mid(7) : QString();
    }

    DocumentsServerCore& core;
};

}  // namespace

// Destroyed from the last member to the first: the server goes before the service it calls, the
// service before the core it refers to, and the core before the context that owns its timer.
struct DocumentsGrpcServer::Private {
    QObject context;
    std::unique_ptr<DocumentsServerCore> core;
    std::unique_ptr<Service> service;
    std::unique_ptr<grpc::Server> server;
    QString host;
    int port = 0;
};

std::unique_ptr<DocumentsGrpcServer> DocumentsGrpcServer::start(cloud::EmbeddedDocuments& store, Options options)
{
    limitProtobufLog();
    auto d = std::make_unique<Private>();
    // Copied before the options are moved into the core. Cutting at the last colon keeps an IPv6
    // host whole: "[::1]:0" gives "[::1]".
    const QString address = options.listenAddress;
    d->host = address.left(address.lastIndexOf(u':'));
    d->core = std::make_unique<DocumentsServerCore>(store, std::move(options), &d->context);
    d->service = std::make_unique<Service>(*d->core);
    grpc::ServerBuilder builder;
    // gRPC would share a port that another server holds (SO_REUSEPORT) and split the
    // connections between the two: a port in use must be refused instead.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // gRPC writes the port it bound into d->port during BuildAndStart; it stays 0 if binding
    // failed.
    builder.AddListeningPort(address.toStdString(), grpc::InsecureServerCredentials(), &d->port);
    builder.RegisterService(d->service.get());
    // Larger requests are refused by gRPC before they are read.
    builder.SetMaxReceiveMessageSize(cloud::wire::maximumRequestBytes);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, d->core->callsPerConnection());
    d->server = builder.BuildAndStart();
    if (!d->server || d->port == 0)
        throw std::runtime_error(("the document service cannot listen on " + address).toStdString());
    return std::unique_ptr<DocumentsGrpcServer>(new DocumentsGrpcServer(std::move(d)));
}

DocumentsGrpcServer::DocumentsGrpcServer(std::unique_ptr<Private> d) : d(std::move(d)) {}

DocumentsGrpcServer::~DocumentsGrpcServer()
{
    // Calls waiting for the Qt thread give up first: Shutdown blocks this thread until
    // every call has ended.
    d->core->stop();
    // A deadline that has already come makes gRPC cancel the calls still open; a Listen stream
    // could otherwise last as long as its client likes.
    d->server->Shutdown(std::chrono::system_clock::now());
    d->server->Wait();
}

quint16 DocumentsGrpcServer::port() const
{
    return quint16(d->port);
}

QString DocumentsGrpcServer::address() const
{
    return QStringLiteral("%1:%2").arg(d->host).arg(d->port);
}

}  // namespace localservice
