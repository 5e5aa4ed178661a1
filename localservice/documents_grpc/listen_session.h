#pragma once

#include "localservice/documents_grpc/documents_server_core.h"
#include "platform/cloud/listener_registration.h"

#include <map>

namespace cloud {
struct QuerySnapshot;
}

namespace localservice {

// The targets of one Listen stream, on the Qt thread: each follows an embedded listen and
// sends what changed since the client was last sent its result. A change is its documents
// (changed, or removed from the result) and then one mark of the whole stream's consistent
// state, with its read time and a resume token for every target; a target's first result
// ends with CURRENT before that mark.
class ListenSession : public std::enable_shared_from_this<ListenSession> {
public:
    using Outbox = GrpcOutbox<google::firestore::v1::ListenResponse>;
    // A stream may follow at most this many targets at once.
    static constexpr std::size_t maximumTargets = 100;

    ListenSession(DocumentsServerCore& core, QString token, std::shared_ptr<Outbox> outbox);
    ~ListenSession();

    void handle(const google::firestore::v1::ListenRequest& request);
    // Stops every target; nothing is sent after.
    void close();
    // Ends the stream (UNAUTHENTICATED) when its identity token is no longer valid.
    bool endIfExpired();

private:
    struct Target;

    void addTarget(const google::firestore::v1::Target& target);
    void removeTarget(int targetId, const grpc::Status& cause);
    void sendDifferences(int targetId, const cloud::QuerySnapshot& result);
    // Throws AccessDenied when the stream's caller may not read the target.
    void requireAccess(Target& target) const;
    void watchAccess();
    // Removes, with PERMISSION_DENIED, the targets the caller may no longer read.
    void recheckAccess();
    DocumentsServerCore::ResumeState streamState() const;
    void refuse(const grpc::Status& status);

    DocumentsServerCore& core;
    QString token;
    // Whose the token is, once a request has been checked: what the rules and the stream's
    // quota are counted against (empty for a caller with no token).
    QString uid;
    // Whether the stream is counted in its caller's quota, from its first request on.
    bool streamCounted = false;
    // When the token, checked in full when a request came, runs out: results are sent
    // until then without checking it again.
    cloud::Timestamp tokenExpiry;
    std::shared_ptr<Outbox> outbox;
    bool closed = false;
    std::map<int, std::unique_ptr<Target>> targets;
    // Held here for the access rules, which hold it only as long as the stream lives.
    std::shared_ptr<const std::function<void()>> groundsChanged;
};

}  // namespace localservice
