#pragma once

#include "platform/cloud/documents.h"

#include <QObject>
#include <grpcpp/support/status.h>
#include <functional>
#include <memory>

namespace cloud {

// The project the local service serves when no cloud project is named.
inline const QString localProjectId = QStringLiteral("mivora-local");

// The identity token that requests carry; empty when nobody is signed in.
using IdTokenProvider = std::function<QCoro::Task<QString>()>;

// The document database reached over its gRPC API (google.firestore.v1): the real cloud
// project, a mivora-service, or the local service of another program on this data folder.
// Behaves as the embedded store does for its callers: failures are CloudErrors of the same
// kinds (a refused token, a service that went away and a malformed answer are database
// errors), listeners get the full result on each change and at most one error, and a
// local write shows in live listens at once (its server timestamps null and
// `hasPendingWrites` set) until the service's own snapshot replaces it. Live queries keep
// their last results, so a listen started again is answered from them at once while the
// service catches up from where it left off. A listen outlives its service's absence: when
// the service goes away (or restarts) it keeps its last result and asks again, and the
// service goes on from that result's resume token (or sends it afresh), so no change is
// lost or shown twice; meanwhile writes fail. A service that comes back at another
// address is followed there when `relocate` names it. Lives on, and must be used from, the Qt thread.
class GrpcDocuments : public QObject, public Documents {
    Q_OBJECT
public:
    struct Options {
        // host:port, e.g. "127.0.0.1:41235" or "firestore.googleapis.com:443".
        QString address;
        QString projectId;
        // TLS with the system's roots; plain text for loopback and a school's own network.
        bool secure = false;
        IdTokenProvider idToken;
        // Where the service answers now (it may come back elsewhere after it went away), once
        // it has shown it is the same service; empty, or none: where it was.
        std::function<QCoro::Task<QString>()> relocate;
    };

    explicit GrpcDocuments(Options options, QObject* parent = nullptr);
    ~GrpcDocuments() override;

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> getQuery(Query query) override;
    QCoro::Task<void> commit(QList<Write> writes) override;
    ListenerRegistration listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                        ErrorCallback onError) override;
    ListenerRegistration listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError) override;

private:
    struct Private;
    struct Session;
    std::unique_ptr<Private> d;

    void requireOwn(const Documents* store) const;
    QCoro::Task<QString> token();
    ListenerRegistration startListen(std::shared_ptr<Session> session);
    // Opens the listen's stream from its resume point; `expired`: the status that ended its
    // last stream for a token that has since run out, which only a new token may resume.
    QCoro::Task<void> openStream(std::weak_ptr<Session> weak, std::optional<grpc::Status> expired);
    // Puts the listen back to its last consistent result, to resume the service from.
    void rewind(Session& session);
    // The service went away: the stream opens again after a while, from the resume point.
    void reopenLater(const std::shared_ptr<Session>& session);
    // Dials the service where `relocate` says it answers now, when that is elsewhere, and
    // counts it proven when `relocate` found it.
    QCoro::Task<void> follow();
    void takeArrivals(const std::shared_ptr<Session>& session);
    void fail(const std::shared_ptr<Session>& session, const CloudError& error);
    void raise(Session& session);
    void scheduleRaise();
    void forgetSeenWrites();
};

}  // namespace cloud
