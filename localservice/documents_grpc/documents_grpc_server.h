#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class EmbeddedDocuments;
}

namespace localservice {

// Serves the document database's gRPC API (google.firestore.v1.Firestore: Commit,
// BatchGetDocuments, RunQuery and Listen) over the embedded engine, so that other programs
// reach this data folder's documents through the same client that reaches the real cloud.
// Every call must carry a valid identity token ("authorization: Bearer ...") and name this
// project's default database; a Listen stream ends (UNAUTHENTICATED) once its token has
// expired. Create and destroy it on the Qt thread that owns the store;
// the store must outlive it.
class DocumentsGrpcServer {
public:
    struct Options {
        QString projectId;
        // host:port; port 0 lets the system choose.
        QString listenAddress = QStringLiteral("127.0.0.1:0");
        // The uid of a valid identity token, else none.
        std::function<std::optional<QString>(const QString& idToken)> verifyToken;
        // What one Listen stream may have waiting for a client that does not read it.
        std::size_t maximumListenBacklogBytes = 64 * 1024 * 1024;
        // How often streams that nothing is sent on are checked for an expired token
        // (streams that send are checked at each send).
        std::chrono::milliseconds expirySweepInterval = std::chrono::seconds(30);
    };

    // Throws std::runtime_error when it cannot listen on the address.
    static std::unique_ptr<DocumentsGrpcServer> start(cloud::EmbeddedDocuments& store, Options options);
    ~DocumentsGrpcServer();

    quint16 port() const;
    // host:port as clients dial it, e.g. "127.0.0.1:41235".
    QString address() const;

private:
    struct Private;
    explicit DocumentsGrpcServer(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

}  // namespace localservice
