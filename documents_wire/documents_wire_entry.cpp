#include "documents_wire/documents_wire_entry.h"

#include "localservice/documents_grpc/documents_grpc_server.h"
#include "platform/cloud/grpc/grpc_documents.h"

namespace documents_wire {

namespace {

std::unique_ptr<cloud::Documents> connect(cloud::DocumentsClientOptions options)
{
    cloud::GrpcDocuments::Options client;
    client.address = options.address;
    client.projectId = options.projectId;
    client.secure = options.secure;
    client.idToken = std::move(options.idToken);
    client.relocate = std::move(options.relocate);
    return std::make_unique<cloud::GrpcDocuments>(std::move(client));
}

class GrpcServer final : public cloud::DocumentsServer {
public:
    explicit GrpcServer(std::unique_ptr<localservice::DocumentsGrpcServer> server) : server(std::move(server)) {}
    QString address() const override { return server->address(); }

private:
    std::unique_ptr<localservice::DocumentsGrpcServer> server;
};

std::unique_ptr<cloud::DocumentsServer> serve(cloud::EmbeddedDocuments& store, cloud::DocumentsServerOptions options)
{
    localservice::DocumentsGrpcServer::Options server;
    server.projectId = options.projectId;
    server.listenAddress = options.listenAddress;
    server.verifyToken = std::move(options.verifyToken);
    server.rules = std::move(options.rules);
    return std::make_unique<GrpcServer>(localservice::DocumentsGrpcServer::start(store, std::move(server)));
}

}  // namespace

const cloud::DocumentsWire& entry()
{
    static const cloud::DocumentsWire wire{&connect, &serve};
    return wire;
}

}  // namespace documents_wire
