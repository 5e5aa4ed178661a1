#pragma once

#include "platform/cloud/access_rules.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/embedded_identity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class EmbeddedDocuments;

// Where a client of the document database's wire protocol dials, and as whom.
struct DocumentsClientOptions {
    // host:port, e.g. "127.0.0.1:41235" or "firestore.googleapis.com:443".
    QString address;
    QString projectId;
    // TLS with the system's roots; plain text for loopback and a school's own network.
    bool secure = false;
    // The identity token that requests carry; empty when nobody is signed in.
    std::function<QCoro::Task<QString>()> idToken;
    // Where the service answers now, asked again once it has gone away and answered only
    // once it has shown it is the same service; empty, or none: where it was.
    std::function<QCoro::Task<QString>()> relocate;
};

// What a server of this program's own store over the wire protocol is told.
struct DocumentsServerOptions {
    QString projectId;
    // host:port; port 0 lets the system choose.
    QString listenAddress;
    // What a valid identity token says, else none.
    std::function<std::optional<VerifiedIdToken>(const QString& idToken)> verifyToken;
    // What each caller may read and write.
    std::shared_ptr<AccessRules> rules;
};

// A running server of the store; it stops when destroyed (on the store's thread).
class DocumentsServer {
public:
    virtual ~DocumentsServer() = default;
    // host:port as clients dial it, e.g. "127.0.0.1:41235".
    virtual QString address() const = 0;
};

// The document database's wire protocol (gRPC): the client that reaches another program's,
// a mivora-service's or the cloud's store, and the server of this program's own. With gRPC,
// protobuf and their libraries it costs a start more loading than the rest of the program,
// and the window's first frame needs none of it, so the shipped application module finds it
// in a module of its own beside it (libmivora_documents_wire.so), loaded after that frame.
// Programs built in one piece (the tests, the tools, mivora-service) link it in instead.
struct DocumentsWire {
    // Lives on, and must be used from, the Qt thread.
    std::unique_ptr<Documents> (*connect)(DocumentsClientOptions options);
    // Throws std::runtime_error when it cannot listen on the address.
    std::unique_ptr<DocumentsServer> (*serve)(EmbeddedDocuments& store, DocumentsServerOptions options);
};

// For programs that link the wire in: from then on documentsWire() gives `wire`.
void linkDocumentsWire(const DocumentsWire& wire);

// Starts loading the wire's module on the side modules' own thread, unless the wire
// is linked in or already loading.
void startLoadingDocumentsWire();

// The wire; loads its module first if nobody started that (or waits for it). Throws
// CloudError (a database error) when the module is missing or cannot be loaded.
const DocumentsWire& documentsWire();
// The same, awaited without holding up the thread while the module loads (at once when it
// is linked in or loaded already).
QCoro::Task<const DocumentsWire*> loadedDocumentsWire();

}  // namespace cloud
