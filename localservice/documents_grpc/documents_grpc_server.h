#pragma once

#include "platform/cloud/access_rules.h"
#include "localservice/documents_grpc/listen_quotas.h"
#include "platform/cloud/embedded/embedded_identity.h"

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
// Every call must name this project's default database and pass the access rules. A call
// that carries an identity token ("authorization: Bearer ...") is its account's and needs a
// valid one; one without is nobody's, refused unless the rules allow nobody (and always
// when the store is served without rules). A Listen stream ends (UNAUTHENTICATED) once its
// token has expired, or is found invalid when checked again. Create and destroy it on the
// Qt thread that owns the store; the store must outlive it.
class DocumentsGrpcServer {
public:
    struct Options {
        QString projectId;
        // host:port; port 0 lets the system choose.
        QString listenAddress = QStringLiteral("127.0.0.1:0");
        // Whose a valid identity token is and when it expires, else none.
        std::function<std::optional<cloud::VerifiedIdToken>(const QString& idToken)> verifyToken;
        // What each caller may read and write; every call is checked, and a query, listen
        // target or commit that the rules refuse is refused whole (PERMISSION_DENIED). None
        // serves the store unchecked (for tests of the protocol alone).
        std::shared_ptr<cloud::AccessRules> rules;
        // What one Listen stream may have waiting for a client that does not read it, and
        // what all calls' waiting answers may hold together.
        std::size_t maximumListenBacklogBytes = 64 * 1024 * 1024;
        std::size_t maximumQueuedBytes = 128 * 1024 * 1024;
        ListenQuotas::Limits listenLimits;
        // Calls open at once on one client connection.
        int callsPerConnection = 100;
        // How often every stream's token is checked again in full (an account disabled
        // since); between, a stream that sends is stopped once its token's expiry has passed.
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
