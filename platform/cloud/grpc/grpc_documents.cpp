#include "platform/cloud/grpc/grpc_documents.h"

#include "platform/cloud/grpc/grpc_calls.h"
#include "platform/cloud/grpc/listen_stream.h"
#include "platform/cloud/grpc/listen_target.h"
#include "platform/cloud/grpc/pending_writes.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_status.h"
#include "platform/cloud/grpc/wire_writes.h"
#include "platform/cloud/identity.h"
#include "platform/cloud/listener_delivery.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <QPointer>
#include <QTimer>

namespace cloud {

namespace v1 = google::firestore::v1;
using wire::MalformedMessage;

namespace {

CloudError malformed(const MalformedMessage& error)
{
    return CloudError(CloudError::Kind::Database,
                      QStringLiteral("The document service sent a malformed answer: %1").arg(QString::fromUtf8(error.what())));
}

// A call asked of a store that was destroyed while the call waited for its identity token.
CloudError storeClosed()
{
    return CloudError(CloudError::Kind::Database, QStringLiteral("The document store was closed"));
}

// A listen whose service went away asks again after this long at first, twice as long
// after each failed try, up to the longest: as the channel's own reconnection does.
constexpr int firstReopenDelayMs = 250;
constexpr int longestReopenDelayMs = 2000;

// No identity token because the identity service cannot be reached (it is the same
// service as the documents', away for now), or no service has proven itself the data
// folder's own since it went away: a listen waits for it as for the documents.
class ServiceUnreachable : public CloudError {
public:
    using CloudError::CloudError;
};

void requireSuccess(const grpc::Status& status)
{
    if (!status.ok())
        throw wire::errorFromStatus(status);
}

// A query's answers read into documents as they arrive, each checked to be directly in the
// queried collection, and no more of them than its limit.
struct QueryAnswers {
    wire::CollectionDocuments collection;
    std::optional<int> limit;
    QList<DocumentSnapshot> docs;
    std::optional<MalformedMessage> refused;

    bool take(v1::RunQueryResponse& answer)
    {
        if (!answer.has_document())
            return true;
        try {
            docs.append(collection.read(answer.document()));
            if (limit && docs.size() > *limit)
                throw MalformedMessage(QStringLiteral("more documents than the query's limit"));
        } catch (const MalformedMessage& error) {
            refused = error;
            return false;
        }
        return true;
    }
};

// A key that is equal for equal targets: the target's message written deterministically.
std::string cacheKey(const v1::Target& target)
{
    std::string key;
    {
        google::protobuf::io::StringOutputStream stream(&key);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        target.SerializeToCodedStream(&coded);
    }
    return key;
}

// The last consistent results of live queries, so that a listen started again shows one at
// once and the service resumes it from its token.
class ResultCache {
public:
    static constexpr qsizetype maximumTargets = 64;

    struct Entry {
        QHash<QString, DocumentSnapshot> documents;
        QByteArray resumeToken;
        quint64 used = 0;
    };

    std::optional<Entry> find(const std::string& key)
    {
        const auto found = entries.find(key);
        if (found == entries.end())
            return std::nullopt;
        found->second.used = ++clock;
        return found->second;
    }

    void store(const std::string& key, const QHash<QString, DocumentSnapshot>& documents, const QByteArray& token)
    {
        entries[key] = Entry{documents, token, ++clock};
        if (qsizetype(entries.size()) > maximumTargets) {
            const auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
            entries.erase(oldest);
        }
    }

private:
    std::map<std::string, Entry> entries;
    quint64 clock = 0;
};

}  // namespace

// One live listen: its target's state from the service, what was last delivered, and the
// callbacks, which are dropped (and never called again) once it ends or is removed.
struct GrpcDocuments::Session {
    bool active = true;
    std::optional<Query> query;
    QStringList documentPath;
    QueryCallback onQuery;
    DocumentCallback onDocument;
    ErrorCallback onError;
    v1::Target target;
    std::string cacheKey;
    std::unique_ptr<wire::ListenTarget> state;
    bool consistent = false;
    // The last consistent result, what listeners see (with the pending writes its read
    // time has not seen), and the token that resumes the service from it: a stream that
    // ends part-way through a change starts again from here.
    QHash<QString, DocumentSnapshot> result;
    std::optional<Timestamp> readTime;
    QByteArray resumeToken;
    int reopenDelayMs = firstReopenDelayMs;
    std::shared_ptr<wire::ListenStream> stream;
    // The identity token the stream was opened with.
    QString streamToken;
    std::optional<QuerySnapshot> lastQuery;
    std::optional<DocumentSnapshot> lastDocument;

    void release()
    {
        active = false;
        onQuery = {};
        onDocument = {};
        onError = {};
        if (stream)
            stream->cancel();
    }
};

struct GrpcDocuments::Private {
    Options options;
    wire::DatabaseNames names;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<v1::Firestore::Stub> stub;
    std::shared_ptr<wire::CallTracker> calls = std::make_shared<wire::CallTracker>();
    QList<std::shared_ptr<Session>> sessions;
    wire::PendingWrites pending;
    ResultCache cache;
    bool raiseQueued = false;
    // One question at a time to where the service is: listens that went away together
    // would otherwise each ask.
    bool following = false;
    // Whether the next call may dial: once after the service proved itself the data
    // folder's own (the program's join is such a proof), to make the connection to it.
    bool mayDial = true;

    explicit Private(Options options) : options(std::move(options)), names(this->options.projectId) { connect(); }

    void connect()
    {
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(wire::maximumAnswerBytes);
        // A service that went away is tried again within seconds, not gRPC's default of up
        // to two minutes, so that starting again after it is back works.
        arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
        arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 250);
        arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 2000);
        // A connection of its own, as another program would have: gRPC otherwise shares one
        // between channels of a process to the same address (two stores in tests and benches).
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        // A call is never sent again by gRPC on a new connection behind our back: only a
        // proven service may be handed one (see `mayCall`).
        arguments.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
        const auto credentials =
            this->options.secure ? grpc::SslCredentials(grpc::SslCredentialsOptions()) : grpc::InsecureChannelCredentials();
        channel = grpc::CreateCustomChannel(this->options.address.toStdString(), credentials, arguments);
        stub = v1::Firestore::NewStub(channel);
    }

    // Whether a call may go out now: over the connection the channel has, or is making,
    // to a service that proved itself, or as the one call that dials after a proof. A
    // channel that lost its connection would otherwise dial afresh whoever answers at the
    // address now, and a process that took the port after a crash must never be handed a
    // token. Only a service found through `relocate` can prove itself; one joined by its
    // address alone is dialled as before.
    bool mayCall()
    {
        if (!options.relocate)
            return true;
        const grpc_connectivity_state state = channel->GetState(false);
        if (state == GRPC_CHANNEL_READY || state == GRPC_CHANNEL_CONNECTING)
            return true;
        return std::exchange(mayDial, false);
    }

    // Dials `address` when the service answers there now. The old channel's calls end
    // first: it may be let go of only once none holds it.
    void moveTo(const QString& address)
    {
        if (address.isEmpty() || address == options.address)
            return;
        qInfo("The document service is now at %s", qPrintable(address));
        calls->cancelAllAndWait();
        calls = std::make_shared<wire::CallTracker>();
        options.address = address;
        connect();
    }
};

GrpcDocuments::GrpcDocuments(Options options, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(std::move(options)))
{
}

GrpcDocuments::~GrpcDocuments()
{
    // Registrations may outlive the store; they must find their listens stopped.
    for (const auto& session : std::as_const(d->sessions))
        session->release();
    // The channel goes with `d`, here on this thread, only after every call has let go of it.
    d->calls->cancelAllAndWait();
}

void GrpcDocuments::requireOwn(const Documents* store) const
{
    if (store != this)
        throw CloudError(CloudError::Kind::InvalidArgument, QStringLiteral("The reference belongs to another store"));
}

QCoro::Task<QString> GrpcDocuments::token()
{
    if (!d->mayCall()) {
        const QPointer<GrpcDocuments> self(this);
        co_await follow();
        if (!self)
            throw storeClosed();
        if (!d->mayCall())
            throw ServiceUnreachable(CloudError::Kind::Database,
                                     QStringLiteral("The document service has not proven itself since it went away"));
    }
    if (!d->options.idToken)
        co_return QString();
    try {
        co_return co_await d->options.idToken();
    } catch (const AuthError& error) {
        const QString message = QStringLiteral("No identity token for the document service: %1").arg(error.code());
        if (error.code() == QLatin1String("network-request-failed"))
            throw ServiceUnreachable(CloudError::Kind::Database, message);
        throw CloudError(CloudError::Kind::Database, message);
    }
}

QCoro::Task<DocumentSnapshot> GrpcDocuments::getDocument(DocumentReference document)
{
    requireOwn(document.store());
    v1::BatchGetDocumentsRequest request;
    // Read after the answer, when this store may be gone: the names are a copy.
    const wire::DatabaseNames names = d->names;
    request.set_database(names.database());
    const std::string name = names.documentName(document.pathSegments());
    request.add_documents(name);
    const QPointer<GrpcDocuments> self(this);
    const QString idToken = co_await token();
    if (!self)
        throw storeClosed();
    auto future = wire::startStream(*d->stub, &v1::Firestore::Stub::async_interface::BatchGetDocuments,
                                    std::move(request), wire::KeptAnswers<v1::BatchGetDocumentsResponse>(), idToken,
                                    d->calls);
    const auto result = co_await future;
    requireSuccess(result->status);
    const std::vector<v1::BatchGetDocumentsResponse>& answers = result->collected.answers;
    DocumentSnapshot snapshot;
    snapshot.id = document.id();
    snapshot.path = document.path();
    try {
        if (answers.size() != 1)
            throw MalformedMessage(QStringLiteral("%1 answers for one document").arg(answers.size()));
        const v1::BatchGetDocumentsResponse& answer = answers.front();
        if (answer.has_found()) {
            snapshot = wire::snapshotFromWire(names, answer.found());
            if (answer.found().name() != name)
                throw MalformedMessage(QStringLiteral("an answer for another document"));
        } else if (answer.missing() != name) {
            throw MalformedMessage(QStringLiteral("an answer for another document"));
        }
    } catch (const MalformedMessage& error) {
        throw malformed(error);
    }
    co_return snapshot;
}

QCoro::Task<QuerySnapshot> GrpcDocuments::getQuery(Query query)
{
    requireOwn(query.store());
    const wire::DatabaseNames names = d->names;
    const wire::WireQuery wireQuery = wire::queryToWire(names, query);
    v1::RunQueryRequest request;
    request.set_parent(wireQuery.parent);
    *request.mutable_structured_query() = wireQuery.query;
    const QPointer<GrpcDocuments> self(this);
    const QString idToken = co_await token();
    if (!self)
        throw storeClosed();
    QueryAnswers collector{wire::CollectionDocuments(names, query.collectionPathSegments()), query.limitCount(), {}, {}};
    auto future = wire::startStream(*d->stub, &v1::Firestore::Stub::async_interface::RunQuery, std::move(request),
                                    std::move(collector), idToken, d->calls);
    const auto result = co_await future;
    if (result->collected.refused)
        throw malformed(*result->collected.refused);
    requireSuccess(result->status);
    QuerySnapshot snapshot;
    snapshot.docs = std::move(result->collected.docs);
    co_return snapshot;
}

QCoro::Task<void> GrpcDocuments::commit(QList<Write> writes)
{
    if (writes.isEmpty())
        co_return;
    v1::CommitRequest request;
    request.set_database(d->names.database());
    for (const Write& write : std::as_const(writes)) {
        requireOwn(write.document.store());
        *request.add_writes() = wire::writeToWire(d->names, write);
    }
    wire::PendingWrites::validate(writes);
    const QPointer<GrpcDocuments> self(this);
    const quint64 id = d->pending.add(writes);
    scheduleRaise();
    std::shared_ptr<wire::CallResult<v1::CommitResponse>> result;
    std::exception_ptr failure;
    try {
        const QString idToken = co_await token();
        if (!self)
            throw storeClosed();
        auto future = wire::startCommit(*d->stub, std::move(request), idToken, d->calls);
        result = co_await future;
        requireSuccess(result->status);
    } catch (...) {
        failure = std::current_exception();
    }
    // Writes fail while the service is away; it may have come back elsewhere for the next.
    if (self && result && result->status.error_code() == grpc::StatusCode::UNAVAILABLE) {
        QCoro::Task<void> following = follow();
        Q_UNUSED(following);
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (!failure) {
        try {
            const v1::CommitResponse& answer = result->answers.front();
            d->pending.acknowledge(id, wire::timestampFromWire(answer.commit_time()));
            forgetSeenWrites();
            // A listen's snapshot may have come before this answer: read after the commit,
            // it already holds the write, which it stops showing as pending only now.
            scheduleRaise();
            co_return;
        } catch (const MalformedMessage& error) {
            failure = std::make_exception_ptr(malformed(error));
        }
    }
    // The service did not take the writes: listens show their documents as they were.
    d->pending.drop(id);
    scheduleRaise();
    std::rethrow_exception(failure);
}

ListenerRegistration GrpcDocuments::startListen(std::shared_ptr<Session> session)
{
    v1::Target& target = session->target;
    target.set_target_id(wire::ListenTarget::targetId);
    if (session->query) {
        const wire::WireQuery wireQuery = wire::queryToWire(d->names, *session->query);
        target.mutable_query()->set_parent(wireQuery.parent);
        *target.mutable_query()->mutable_structured_query() = wireQuery.query;
    } else {
        target.mutable_documents()->add_documents(d->names.documentName(session->documentPath));
    }
    session->cacheKey = d->names.database() + '\n' + cacheKey(target);
    if (auto cached = d->cache.find(session->cacheKey)) {
        session->result = std::move(cached->documents);
        session->resumeToken = cached->resumeToken;
        session->consistent = true;
        scheduleRaise();
    }
    rewind(*session);
    d->sessions.append(session);
    // Started from the event loop, so that even a failure to get a token reaches the
    // listener later, never from inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Session>(session)] {
            QCoro::Task<void> opening = openStream(weak, std::nullopt);
            Q_UNUSED(opening);
        },
        Qt::QueuedConnection);
    return ListenerRegistration([self = QPointer<GrpcDocuments>(this), weak = std::weak_ptr<Session>(session)] {
        const auto session = weak.lock();
        if (!session)
            return;
        session->release();
        if (self)
            self->d->sessions.removeAll(session);
    });
}

QCoro::Task<void> GrpcDocuments::openStream(std::weak_ptr<Session> weak, std::optional<grpc::Status> expired)
{
    const QPointer<GrpcDocuments> self(this);
    QString idToken;
    std::optional<CloudError> refused;
    bool unreachable = false;
    try {
        idToken = co_await token();
    } catch (const ServiceUnreachable&) {
        unreachable = true;
    } catch (const CloudError& error) {
        refused = error;
    }
    if (self && refused) {
        fail(weak.lock(), *refused);
        co_return;
    }
    const auto session = weak.lock();
    if (!self || !session || !session->active)
        co_return;
    if (unreachable) {
        reopenLater(session);
        co_return;
    }
    // The same token again would be refused again: the stream's end stands.
    if (expired && idToken == session->streamToken) {
        fail(session, wire::errorFromStatus(*expired));
        co_return;
    }
    session->streamToken = idToken;
    v1::ListenRequest request;
    request.set_database(d->names.database());
    *request.mutable_add_target() = session->target;
    session->stream = wire::ListenStream::open(*d->stub, std::move(request), idToken, d->calls, this, [this, weak] {
        if (const auto session = weak.lock())
            takeArrivals(session);
    });
}

void GrpcDocuments::takeArrivals(const std::shared_ptr<Session>& session)
{
    if (!session->active)
        return;
    const wire::ListenStream::Arrivals arrivals = session->stream->take();
    bool changed = false;
    try {
        for (const v1::ListenResponse& message : arrivals.messages) {
            if (session->state->apply(message)) {
                changed = true;
                session->consistent = true;
                session->result = session->state->documents();
                session->readTime = session->state->readTime();
                session->resumeToken = session->state->resumeToken();
                session->reopenDelayMs = firstReopenDelayMs;
                d->cache.store(session->cacheKey, session->result, session->resumeToken);
            }
        }
    } catch (const MalformedMessage& error) {
        fail(session, malformed(error));
        return;
    } catch (const wire::ListenTarget::Removed& removed) {
        fail(session, wire::errorFromStatus(removed.cause));
        return;
    }
    if (changed) {
        raise(*session);
        forgetSeenWrites();
    }
    if (arrivals.end && arrivals.end->error_code() == grpc::StatusCode::UNAUTHENTICATED
        && !session->resumeToken.isEmpty()) {
        // The service took this listen's token once and has let it run out.
        rewind(*session);
        QCoro::Task<void> reopening = openStream(session, *arrivals.end);
        Q_UNUSED(reopening);
        return;
    }
    // The service went away; or, while it was away, the connection to where it was was
    // let go of (cancelling what was still on it).
    if (arrivals.end
        && (arrivals.end->error_code() == grpc::StatusCode::UNAVAILABLE
            || arrivals.end->error_code() == grpc::StatusCode::CANCELLED)) {
        reopenLater(session);
        return;
    }
    if (arrivals.end) {
        const grpc::Status end = arrivals.end->ok()
            ? grpc::Status(grpc::StatusCode::UNAVAILABLE, "the service ended the live query")
            : *arrivals.end;
        fail(session, wire::errorFromStatus(end));
    }
}

void GrpcDocuments::rewind(Session& session)
{
    if (session.query)
        session.state = std::make_unique<wire::ListenTarget>(d->names, session.query->collectionPath(), false);
    else
        session.state = std::make_unique<wire::ListenTarget>(d->names, session.documentPath.join(u'/'), true);
    if (session.consistent)
        session.state->restore(session.result, session.resumeToken);
    if (session.resumeToken.isEmpty())
        session.target.clear_resume_token();
    else
        session.target.set_resume_token(session.resumeToken.toStdString());
}

void GrpcDocuments::reopenLater(const std::shared_ptr<Session>& session)
{
    rewind(*session);
    const int delay = session->reopenDelayMs;
    session->reopenDelayMs = std::min(2 * delay, longestReopenDelayMs);
    QTimer::singleShot(delay, this, [this, weak = std::weak_ptr<Session>(session)] {
        // Its token waits for the service to prove where it answers now.
        QCoro::Task<void> reopening = openStream(weak, std::nullopt);
        Q_UNUSED(reopening);
    });
}

QCoro::Task<void> GrpcDocuments::follow()
{
    if (!d->options.relocate || d->following)
        co_return;
    d->following = true;
    const QPointer<GrpcDocuments> self(this);
    QString address;
    try {
        address = co_await d->options.relocate();
    } catch (...) {
        // Nothing is sent until a later question finds it.
        qInfo("Where the document service answers now could not be found out.");
    }
    if (!self)
        co_return;
    d->following = false;
    if (!address.isEmpty())
        d->mayDial = true;
    d->moveTo(address);
}

void GrpcDocuments::fail(const std::shared_ptr<Session>& session, const CloudError& error)
{
    if (!session || !session->active)
        return;
    const ErrorCallback callback = session->onError;
    session->release();
    d->sessions.removeAll(session);
    invokeListener(callback, error);
}

void GrpcDocuments::raise(Session& session)
{
    if (!session.active || !session.consistent)
        return;
    const QList<Write> unseen = d->pending.unseenBy(session.readTime);
    if (session.query) {
        const QuerySnapshot snapshot = wire::PendingWrites::view(*session.query, session.result, unseen);
        if (session.lastQuery && session.lastQuery->docs == snapshot.docs
            && session.lastQuery->hasPendingWrites == snapshot.hasPendingWrites)
            return;
        session.lastQuery = snapshot;
        const QueryCallback callback = session.onQuery;
        invokeListener(callback, snapshot);
    } else {
        const auto& documents = session.result;
        const auto found = documents.constFind(session.documentPath.join(u'/'));
        const std::optional<DocumentSnapshot> server =
            found == documents.cend() ? std::nullopt : std::optional<DocumentSnapshot>(*found);
        const DocumentSnapshot snapshot = wire::PendingWrites::view(session.documentPath, server, unseen);
        if (session.lastDocument == snapshot)
            return;
        session.lastDocument = snapshot;
        const DocumentCallback callback = session.onDocument;
        invokeListener(callback, snapshot);
    }
}

void GrpcDocuments::scheduleRaise()
{
    if (std::exchange(d->raiseQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            d->raiseQueued = false;
            // Checked per session: an earlier callback may have removed a listen.
            const auto sessions = d->sessions;
            for (const auto& session : sessions)
                raise(*session);
        },
        Qt::QueuedConnection);
}

void GrpcDocuments::forgetSeenWrites()
{
    QList<Timestamp> readTimes;
    for (const auto& session : std::as_const(d->sessions)) {
        if (const auto readTime = session->readTime)
            readTimes.append(*readTime);
    }
    d->pending.forgetSeen(readTimes);
}

ListenerRegistration GrpcDocuments::listenDocument(const DocumentReference& document, DocumentCallback onSnapshot,
                                                   ErrorCallback onError)
{
    requireOwn(document.store());
    auto session = std::make_shared<Session>();
    session->documentPath = document.pathSegments();
    session->onDocument = std::move(onSnapshot);
    session->onError = std::move(onError);
    return startListen(std::move(session));
}

ListenerRegistration GrpcDocuments::listenQuery(const Query& query, QueryCallback onSnapshot, ErrorCallback onError)
{
    requireOwn(query.store());
    auto session = std::make_shared<Session>();
    session->query = query;
    session->onQuery = std::move(onSnapshot);
    session->onError = std::move(onError);
    return startListen(std::move(session));
}

}  // namespace cloud
