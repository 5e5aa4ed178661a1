#pragma once

#include "localservice/documents_grpc/documents_grpc_server.h"
#include "localservice/documents_grpc/grpc_outbox.h"
#include "localservice/documents_grpc/listen_quotas.h"
#include "localservice/documents_grpc/qt_thread_dispatcher.h"
#include "platform/cloud/grpc/wire_values.h"
#include "platform/cloud/timestamp.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <deque>
#include <set>
#include <google/firestore/v1/firestore.grpc.pb.h>

namespace cloud {
class EmbeddedDocuments;
}

namespace localservice {

class ListenSession;

// What the document service's calls share, on the Qt thread: the store, the project's
// names, the identity check and the service's clock.
class DocumentsServerCore {
public:
    // Resume tokens remember what their targets were sent, up to this many documents in all.
    static constexpr qsizetype maximumRememberedDocuments = 200'000;
    static constexpr std::size_t maximumRememberedTokens = 10'000;

    DocumentsServerCore(cloud::EmbeddedDocuments& store, DocumentsGrpcServer::Options options, QObject* context);
    ~DocumentsServerCore();

    // The status of calls cut short because the service is stopping.
    static grpc::Status stopping();

    cloud::EmbeddedDocuments& documents() { return store; }
    const cloud::wire::DatabaseNames& names() const { return databaseNames; }

    // From any thread.
    void post(QtThreadDispatcher::Task task) { dispatcher->post(std::move(task)); }
    // From the Qt thread.
    void postBehind(QtThreadDispatcher::Task task) { dispatcher->postBehind(std::move(task)); }
    void stop() { dispatcher->stop(); }

    // Throws a Refusal unless the token is valid and the database is this project's;
    // returns whose the token is and when it expires.
    cloud::VerifiedIdToken authorize(const QString& token, const std::string& database) const;
    // What callers may read and write; none when the store is served unchecked.
    cloud::AccessRules* rules() const { return options.rules.get(); }
    // When a valid token expires; none for a token that is not (or no longer) valid. No
    // token at all is nobody's, who never expires, when access rules say what nobody may do.
    std::optional<cloud::Timestamp> tokenExpiry(const QString& token) const;
    std::size_t listenBacklogLimit() const { return options.maximumListenBacklogBytes; }
    const std::shared_ptr<OutboxBudget>& outboxBudget() const { return budget; }
    int callsPerConnection() const { return options.callsPerConnection; }
    ListenQuotas& listenQuotas() { return quotas; }
    // A time after every one handed out before, so that a commit's time and the read times
    // of the snapshots that follow it are ordered even when the clock stands still.
    cloud::Timestamp nextVersion();

    QCoro::Task<void> commit(QString token, const google::firestore::v1::CommitRequest* request,
                             google::firestore::v1::CommitResponse* response, grpc::ServerUnaryReactor* reactor);
    QCoro::Task<void> batchGet(QString token, google::firestore::v1::BatchGetDocumentsRequest request,
                               std::shared_ptr<GrpcOutbox<google::firestore::v1::BatchGetDocumentsResponse>> outbox);
    QCoro::Task<void> runQuery(QString token, google::firestore::v1::RunQueryRequest request,
                               std::shared_ptr<GrpcOutbox<google::firestore::v1::RunQueryResponse>> outbox);

    // Listen streams' targets are kept here, on the Qt thread, so that they are always
    // stopped there (when the stream ends, or when the service stops).
    void adopt(const std::shared_ptr<ListenSession>& session);
    void release(const std::shared_ptr<ListenSession>& session);
    // Ends the streams whose identity token has expired, also those that nothing is sent on.
    void endExpiredStreams();

    // What a target's client holds: document path -> fingerprint.
    using SentDocuments = QHash<QString, quint64>;
    // A stream's targets that are current, by target id.
    using ResumeState = QHash<int, SentDocuments>;
    // A token naming what a stream's targets were sent, and its reading for one target.
    QByteArray issueResumeToken(const ResumeState& state);
    std::optional<SentDocuments> resumeState(const QByteArray& token, int targetId) const;
    static quint64 fingerprint(const cloud::ValueMap& fields);

    // The status a failure thrown while handling a request answers with.
    static grpc::Status statusOf(std::exception_ptr failure);

    struct Refusal {
        grpc::Status status;
    };

private:
    std::optional<cloud::VerifiedIdToken> verify(const QString& token) const;

    cloud::EmbeddedDocuments& store;
    DocumentsGrpcServer::Options options;
    cloud::wire::DatabaseNames databaseNames;
    std::shared_ptr<QtThreadDispatcher> dispatcher;
    std::shared_ptr<OutboxBudget> budget;
    ListenQuotas quotas;
    cloud::Timestamp lastVersion;
    std::set<std::shared_ptr<ListenSession>> sessions;
    QTimer* expirySweep = nullptr;
    QByteArray instance;
    quint64 tokenSerial = 0;
    QHash<QByteArray, ResumeState> remembered;
    std::deque<QByteArray> rememberedOrder;
    qsizetype rememberedDocuments = 0;
};

}  // namespace localservice
