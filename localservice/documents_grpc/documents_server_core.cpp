/*
 * Carries out the calls that the gRPC side posts here. Commit, batchGet and runQuery take the same
 * path: authorize the token, turn the wire message into store types, ask the access rules, use the
 * store, then answer. A failure on the way is thrown and becomes a gRPC status in statusOf. The
 * core also keeps what calls and Listen sessions share: the open sessions, the remembered resume
 * states, the budget for queued answers and the last version handed out.
 */
#include "localservice/documents_grpc/documents_server_core.h"

#include "localservice/documents_grpc/listen_session.h"
#include "platform/cloud/embedded/document_codec.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_status.h"
#include "platform/cloud/grpc/wire_writes.h"
#include "platform/system/clock.h"

#include <QRandomGenerator>

namespace localservice {

namespace v1 = google::firestore::v1;
using cloud::wire::MalformedMessage;

// The parameter is empty once moved into the member, so everything after that reads this->options,
// which must stay declared ahead of the members built from it.
DocumentsServerCore::DocumentsServerCore(cloud::EmbeddedDocuments& store, DocumentsGrpcServer::Options options,
                                         QObject* context)
    : store(store)
    , options(std::move(options))
    , databaseNames(this->options.projectId)
    , dispatcher(QtThreadDispatcher::create(context))
    , budget(std::make_shared<OutboxBudget>(this->options.maximumQueuedBytes))
    , quotas(this->options.listenLimits)
{
    // Tokens of an earlier run of the service, or of another service, are not resumed.
    const quint64 random = QRandomGenerator::system()->generate64();
    // These random bytes begin each resume token of this run, so a token from another run is not
    // found in remembered.
    instance = QByteArray(reinterpret_cast<const char*>(&random), sizeof random);
    // A stream that sends stops at its token's expiry; the sweep checks every token again in
    // full, and so also ends the quiet streams and those of accounts disabled since.
    expirySweep = new QTimer(context);
    expirySweep->setInterval(this->options.expirySweepInterval);
    QObject::connect(expirySweep, &QTimer::timeout, context, [this] { endExpiredStreams(); });
    expirySweep->start();
}

DocumentsServerCore::~DocumentsServerCore()
{
    // The timer belongs to the context, which may outlive the core. Left alone it would go on
    // calling endExpiredStreams on a destroyed object.
    delete expirySweep;
    for (const auto& session : sessions)
        session->close();
}

// From here until release, the set keeps the session alive and within reach of the expiry sweep
// and the destructor.
void DocumentsServerCore::adopt(const std::shared_ptr<ListenSession>& session)
{
    sessions.insert(session);
}

// May be called twice for one session; the second time there is nothing left to erase.
void DocumentsServerCore::release(const std::shared_ptr<ListenSession>& session)
{
    session->close();
    sessions.erase(session);
}

void DocumentsServerCore::endExpiredStreams()
{
    // The loop runs over a copy, so a session that leaves the set while it is being ended neither
    // breaks the iteration nor is destroyed in the middle of its own call.
    const auto open = sessions;
    for (const auto& session : open)
        session->endIfExpired();
}

namespace {

// Adds up the documents over all targets of a state: targets with 3 and 5 documents count as 8.
qsizetype documentCount(const DocumentsServerCore::ResumeState& state)
{
    qsizetype count = 0;
    for (const auto& sent : state)
        count += sent.size();
    return count;
}

}  // namespace

// Remembers what a stream's targets have been sent, under a new token made of the run's random
// bytes and a serial number. Past either limit the oldest tokens are forgotten. If 100 documents
// may be kept and states of 60 and 30 are held, a new one of 50 makes 140; dropping the 60 leaves
// 80, and the loop stops.
QByteArray DocumentsServerCore::issueResumeToken(const ResumeState& state)
{
    ++tokenSerial;
    QByteArray token = instance + QByteArray(reinterpret_cast<const char*>(&tokenSerial), sizeof tokenSerial);
    remembered.insert(token, state);
    rememberedOrder.push_back(token);
    rememberedDocuments += documentCount(state);
    // The last condition spares the token just issued, even when its state alone is over the
    // limit.
    while ((rememberedDocuments > maximumRememberedDocuments || rememberedOrder.size() > maximumRememberedTokens)
           && rememberedOrder.size() > 1) {
        // The count taken off must equal the one added when the token was issued, or
        // rememberedDocuments drifts from what is really held.
        rememberedDocuments -= documentCount(remembered.take(rememberedOrder.front()));
        rememberedOrder.pop_front();
    }
    return token;
}

// None when the token is unknown or already forgotten, or when its state lacks this target. That
// differs from an empty result, which means the target was known and had no documents.
std::optional<DocumentsServerCore::SentDocuments> DocumentsServerCore::resumeState(const QByteArray& token,
                                                                                   int targetId) const
{
    const auto found = remembered.constFind(token);
    if (found == remembered.cend())
        return std::nullopt;
    const auto target = found->constFind(targetId);
    if (target == found->cend())
        return std::nullopt;
    return *target;
}

// The seed is fixed so that the same encoded bytes give the same number throughout a run.
// Different documents can, rarely, share a number.
quint64 DocumentsServerCore::fingerprint(const cloud::ValueMap& fields)
{
    const std::string encoded = cloud::encodeDocument(fields);
    return qHash(QByteArrayView(encoded.data(), qsizetype(encoded.size())), 0x6d69766f7261ULL);
}

grpc::Status DocumentsServerCore::stopping()
{
    return {grpc::StatusCode::UNAVAILABLE, "the document service is stopping"};
}

std::optional<cloud::VerifiedIdToken> DocumentsServerCore::verify(const QString& token) const
{
    if (token.isEmpty()) {
        // Nobody's request: with access rules it is theirs to answer, as the cloud answers
        // one without a token; a store served unchecked is for signed-in callers only.
        if (!options.rules)
            return std::nullopt;
        constexpr qint64 endOfTime = 253402300799;  // 9999-12-31T23:59:59Z
        // An empty uid stands for nobody. The far expiry keeps a stream without a token from being
        // ended as expired.
        return cloud::VerifiedIdToken{QString(), endOfTime};
    }
    return options.verifyToken ? options.verifyToken(token) : std::nullopt;
}

std::optional<cloud::Timestamp> DocumentsServerCore::tokenExpiry(const QString& token) const
{
    const auto verified = verify(token);
    if (!verified)
        return std::nullopt;
    return cloud::Timestamp(verified->expiresAt, 0);
}

// Identity is checked before the database name, so a caller with a bad token learns only that. An
// empty token passes when there are access rules, and the uid returned is then empty.
cloud::VerifiedIdToken DocumentsServerCore::authorize(const QString& token, const std::string& database) const
{
    const auto verified = verify(token);
    if (!verified && token.isEmpty())
        throw Refusal{{grpc::StatusCode::UNAUTHENTICATED, "the request carries no identity token"}};
    if (!verified)
        throw Refusal{{grpc::StatusCode::UNAUTHENTICATED, "the identity token is invalid or has expired"}};
    if (database != databaseNames.database())
        throw Refusal{{grpc::StatusCode::PERMISSION_DENIED, "this service serves the database " + databaseNames.database()}};
    return *verified;
}

// The clock's time, or one nanosecond past the last version if the clock has not moved beyond it.
// With the last version at 10 s 500 ns and the clock set back to 9 s, the next is 10 s 501 ns.
cloud::Timestamp DocumentsServerCore::nextVersion()
{
    const cloud::Timestamp now = cloud::Timestamp::fromDateTime(platform::clock().now());
    const cloud::Timestamp next(lastVersion.seconds(), qint64(lastVersion.nanoseconds()) + 1);
    lastVersion = std::max(now, next);
    return lastVersion;
}

// Rethrows the exception to sort it by type. The specific types stand before std::exception, which
// would otherwise catch those derived from it and report them as INTERNAL.
grpc::Status DocumentsServerCore::statusOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Refusal& refusal) {
        return refusal.status;
    } catch (const MalformedMessage& error) {
        return {grpc::StatusCode::INVALID_ARGUMENT, error.what()};
    } catch (const cloud::AccessDenied& denied) {
        return {grpc::StatusCode::PERMISSION_DENIED, denied.what()};
    } catch (const cloud::CloudError& error) {
        return cloud::wire::statusFromError(error);
    } catch (const std::exception& error) {
        return {grpc::StatusCode::INTERNAL, error.what()};
    } catch (...) {
        return {grpc::StatusCode::INTERNAL, "the request failed"};
    }
}

QCoro::Task<void> DocumentsServerCore::commit(QString token, const v1::CommitRequest* request,
                                              v1::CommitResponse* response, grpc::ServerUnaryReactor* reactor)
{
    grpc::Status status;
    try {
        const QString uid = authorize(token, request->database()).uid;
        if (!request->transaction().empty())
            throw Refusal{{grpc::StatusCode::UNIMPLEMENTED, "transactions are not offered"}};
        QList<cloud::Write> writes;
        for (const v1::Write& write : request->writes())
            writes.append(cloud::wire::writeFromWire(store, databaseNames, write));
        // The rules see the complete list before the store gets any of it, so a refused commit
        // leaves nothing written.
        if (cloud::AccessRules* rules = this->rules())
            rules->checkCommit(uid, writes);
        co_await store.commit(writes);
        // Taken after the store has accepted the writes, so a failed commit uses up no version.
        // The commit and all its write results carry this same time.
        const auto commitTime = cloud::wire::timestampToWire(nextVersion());
        *response->mutable_commit_time() = commitTime;
        // Clients match results to writes by position, so there must be one for each write, in
        // order.
        for (int i = 0; i < request->writes_size(); ++i)
            *response->add_write_results()->mutable_update_time() = commitTime;
    } catch (...) {
        status = statusOf(std::current_exception());
    }
    // Answered once the store's listeners have had the writes: other clients' live queries
    // are sent a change no later than its writer hears back, and writing this answer out
    // does not hold up theirs. Stopping, the service still gives the writes' outcome.
    const auto finish = [reactor, status] { reactor->Finish(status); };
    postBehind({finish, finish});
}

QCoro::Task<void> DocumentsServerCore::batchGet(QString token, v1::BatchGetDocumentsRequest request,
                                                std::shared_ptr<GrpcOutbox<v1::BatchGetDocumentsResponse>> outbox)
{
    try {
        const QString uid = authorize(token, request.database()).uid;
        if (request.has_mask() || request.consistency_selector_case() != v1::BatchGetDocumentsRequest::CONSISTENCY_SELECTOR_NOT_SET)
            throw Refusal{{grpc::StatusCode::UNIMPLEMENTED, "masks, transactions and past reads are not offered"}};
        QList<QStringList> paths;
        for (const std::string& name : request.documents())
            paths.append(databaseNames.documentPath(name));
        // Refused whole when any one of them may not be read.
        if (cloud::AccessRules* rules = this->rules()) {
            for (const QStringList& path : std::as_const(paths))
                rules->checkGet(uid, path);
        }
        // One read time serves all the answers, and it is taken before the first document is read.
        const auto readTime = cloud::wire::timestampToWire(nextVersion());
        QList<cloud::DocumentSnapshot> snapshots;
        snapshots.reserve(paths.size());
        for (const QStringList& path : std::as_const(paths))
            snapshots.append(co_await store.getDocument(cloud::DocumentReference(&store, path)));
        // Made as the stream takes them, as a query's answers are: the snapshots share their
        // fields with the store, so a request that names a large document many times costs
        // one answer's copy at a time, however slowly its client reads.
        outbox->pushAll([snapshots = std::move(snapshots), paths = std::move(paths), readTime,
                         names = databaseNames, next = qsizetype(0)](v1::BatchGetDocumentsResponse& answer) mutable {
            // Returning false tells the outbox that the answers are used up. For two documents the
            // function returns true twice, then false on the third call.
            if (next == snapshots.size())
                return false;
            const cloud::DocumentSnapshot& snapshot = snapshots[next];
            // A document that does not exist is still answered, by name, so the client hears about
            // each path it asked for.
            if (snapshot.exists)
                cloud::wire::documentToWire(names.documentName(paths[next]), snapshot.data, answer.mutable_found());
            else
                answer.set_missing(names.documentName(paths[next]));
            *answer.mutable_read_time() = readTime;
            ++next;
            return true;
        });
        // Closing does not cut off the answers: the status goes out after those already handed to
        // the outbox.
        outbox->close(grpc::Status::OK);
    } catch (...) {
        outbox->close(statusOf(std::current_exception()));
    }
}

QCoro::Task<void> DocumentsServerCore::runQuery(QString token, v1::RunQueryRequest request,
                                                std::shared_ptr<GrpcOutbox<v1::RunQueryResponse>> outbox)
{
    try {
        // A query names no database of its own, so the start of its parent is compared instead.
        // For "projects/p/databases/(default)/documents" that is "projects/p/databases/(default)".
        // A parent shorter than the database name is taken whole, does not match, and is refused.
        const QString uid = authorize(token, request.parent().substr(0, databaseNames.database().size())).uid;
        if (!request.has_structured_query()
            || request.consistency_selector_case() != v1::RunQueryRequest::CONSISTENCY_SELECTOR_NOT_SET)
            throw Refusal{{grpc::StatusCode::UNIMPLEMENTED, "only structured queries of the present are offered"}};
        const cloud::Query query =
            cloud::wire::queryFromWire(store, databaseNames, request.parent(), request.structured_query());
        // The query is judged as a whole before it runs; its results are not filtered afterwards.
        if (cloud::AccessRules* rules = this->rules())
            rules->checkQuery(uid, query);
        const cloud::QuerySnapshot snapshot = co_await store.getQuery(query);
        const auto readTime = cloud::wire::timestampToWire(nextVersion());
        if (snapshot.docs.isEmpty()) {
            // An empty result still says when it was read.
            v1::RunQueryResponse answer;
            *answer.mutable_read_time() = readTime;
            outbox->push(std::move(answer));
        } else {
            // Converted as the stream takes them, off this thread: the snapshot shares its
            // documents with the store, and reading them there is safe while the store goes on.
            outbox->pushAll([documents = snapshot.docs, readTime, next = qsizetype(0),
                             names = cloud::wire::CollectionDocuments(databaseNames, query.collectionPathSegments())](
                                v1::RunQueryResponse& answer) mutable {
                if (next == documents.size())
                    return false;
                const cloud::DocumentSnapshot& document = documents[next++];
                // The result holds document ids, so the full name is built from the query's
                // collection and the id.
                cloud::wire::documentToWire(names.name(document.id), document.data, answer.mutable_document());
                *answer.mutable_read_time() = readTime;
                return true;
            });
        }
        outbox->close(grpc::Status::OK);
    } catch (...) {
        // Reached before anything was pushed if a check or the store's read failed; the client
        // then gets the status alone.
        outbox->close(statusOf(std::current_exception()));
    }
}

}  // namespace localservice
