#include "localservice/documents_grpc/listen_session.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_status.h"

namespace localservice {

namespace v1 = google::firestore::v1;
using cloud::wire::MalformedMessage;

struct ListenSession::Target {
    cloud::ListenerRegistration registration;
    QHash<QString, quint64> sent;
};

namespace {

v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::optional<int> targetId)
{
    v1::ListenResponse response;
    auto* change = response.mutable_target_change();
    change->set_target_change_type(type);
    if (targetId)
        change->add_target_ids(*targetId);
    return response;
}

}  // namespace

ListenSession::ListenSession(DocumentsServerCore& core, QString token, std::shared_ptr<Outbox> outbox)
    : core(core), token(std::move(token)), outbox(std::move(outbox))
{
}

ListenSession::~ListenSession() = default;

void ListenSession::handle(const v1::ListenRequest& request)
{
    if (closed)
        return;
    try {
        core.authorize(token, request.database());
    } catch (const DocumentsServerCore::Refusal& refusal) {
        refuse(refusal.status);
        return;
    }
    switch (request.target_change_case()) {
    case v1::ListenRequest::kAddTarget:
        addTarget(request.add_target());
        break;
    case v1::ListenRequest::kRemoveTarget:
        removeTarget(request.remove_target(), grpc::Status::OK);
        break;
    default:
        refuse({grpc::StatusCode::INVALID_ARGUMENT, "a listen request must add or remove a target"});
    }
}

void ListenSession::addTarget(const v1::Target& wire)
{
    const int id = wire.target_id();
    if (id <= 0 || targets.count(id)) {
        refuse({grpc::StatusCode::INVALID_ARGUMENT, "a target needs a positive id not in use"});
        return;
    }
    if (targets.size() >= maximumTargets) {
        refuse({grpc::StatusCode::RESOURCE_EXHAUSTED, "too many targets on one stream"});
        return;
    }
    auto target = std::make_unique<Target>();
    bool reset = false;
    if (wire.resume_type_case() == v1::Target::kResumeToken) {
        const auto known = core.resumeState(QByteArray::fromStdString(wire.resume_token()));
        reset = !known;
        if (known)
            target->sent = *known;
    } else if (wire.resume_type_case() == v1::Target::kReadTime) {
        reset = true;
    }
    outbox->push(targetChange(v1::TargetChange::ADD, id));
    if (reset)
        outbox->push(targetChange(v1::TargetChange::RESET, id));

    cloud::EmbeddedDocuments& store = core.documents();
    const std::weak_ptr<ListenSession> weak = weak_from_this();
    const auto onError = [weak, id](const cloud::CloudError& error) {
        if (const auto self = weak.lock())
            self->removeTarget(id, cloud::wire::statusFromError(error));
    };
    try {
        if (wire.once())
            throw MalformedMessage(QStringLiteral("one-time targets are not offered"));
        if (wire.has_query()) {
            const cloud::Query query = cloud::wire::queryFromWire(store, core.names(), wire.query().parent(),
                                                                  wire.query().structured_query());
            target->registration = store.listenQuery(
                query,
                [weak, id](const cloud::QuerySnapshot& snapshot) {
                    // Local writes show first with their server times unresolved; the
                    // resolved snapshot follows at once, and only that one is sent.
                    const auto self = weak.lock();
                    if (!self || snapshot.hasPendingWrites)
                        return;
                    QHash<QString, cloud::ValueMap> result;
                    for (const cloud::DocumentSnapshot& document : snapshot.docs)
                        result.insert(document.path, document.data);
                    self->sendDifferences(id, result);
                },
                onError);
        } else if (wire.has_documents() && wire.documents().documents_size() == 1) {
            const QStringList path = core.names().documentPath(wire.documents().documents(0));
            target->registration = store.listenDocument(
                cloud::DocumentReference(&store, path),
                [weak, id](const cloud::DocumentSnapshot& snapshot) {
                    const auto self = weak.lock();
                    if (!self || snapshot.hasPendingWrites)
                        return;
                    QHash<QString, cloud::ValueMap> result;
                    if (snapshot.exists)
                        result.insert(snapshot.path, snapshot.data);
                    self->sendDifferences(id, result);
                },
                onError);
        } else {
            throw MalformedMessage(QStringLiteral("a target must be a query or exactly one document"));
        }
    } catch (...) {
        removeTarget(id, DocumentsServerCore::statusOf(std::current_exception()));
        return;
    }
    targets[id] = std::move(target);
}

void ListenSession::removeTarget(int targetId, const grpc::Status& cause)
{
    targets.erase(targetId);
    if (closed)
        return;
    v1::ListenResponse response = targetChange(v1::TargetChange::REMOVE, targetId);
    if (!cause.ok()) {
        auto* status = response.mutable_target_change()->mutable_cause();
        status->set_code(int(cause.error_code()));
        status->set_message(cause.error_message());
    }
    outbox->push(std::move(response));
}

void ListenSession::sendDifferences(int targetId, const QHash<QString, cloud::ValueMap>& result)
{
    const auto found = targets.find(targetId);
    if (closed || found == targets.end())
        return;
    // Nothing more for a reader whose identity has lapsed. The stream ends from the event
    // loop, not from inside the store's listener callback that brought this result.
    if (!core.tokenValid(token)) {
        core.post({[weak = weak_from_this()] {
                       if (const auto self = weak.lock())
                           self->endIfExpired();
                   },
                   [] {}});
        return;
    }
    Target& target = *found->second;
    const cloud::wire::DatabaseNames& names = core.names();
    QHash<QString, quint64> now;
    now.reserve(result.size());
    for (auto i = result.cbegin(); i != result.cend(); ++i) {
        const quint64 fingerprint = DocumentsServerCore::fingerprint(i.value());
        now.insert(i.key(), fingerprint);
        const auto sent = target.sent.constFind(i.key());
        if (sent != target.sent.cend() && *sent == fingerprint)
            continue;
        v1::ListenResponse response;
        auto* change = response.mutable_document_change();
        *change->mutable_document() = cloud::wire::documentToWire(names, i.key().split(u'/'), i.value());
        change->add_target_ids(targetId);
        outbox->push(std::move(response));
    }
    for (auto i = target.sent.cbegin(); i != target.sent.cend(); ++i) {
        if (now.contains(i.key()))
            continue;
        v1::ListenResponse response;
        auto* removal = response.mutable_document_remove();
        removal->set_document(names.documentName(i.key().split(u'/')));
        removal->add_removed_target_ids(targetId);
        outbox->push(std::move(response));
    }
    const auto readTime = cloud::wire::timestampToWire(core.nextVersion());
    v1::ListenResponse current = targetChange(v1::TargetChange::CURRENT, targetId);
    current.mutable_target_change()->set_resume_token(core.issueResumeToken(now).toStdString());
    *current.mutable_target_change()->mutable_read_time() = readTime;
    outbox->push(std::move(current));
    v1::ListenResponse consistent = targetChange(v1::TargetChange::NO_CHANGE, std::nullopt);
    *consistent.mutable_target_change()->mutable_read_time() = readTime;
    outbox->push(std::move(consistent));
    target.sent = std::move(now);
}

void ListenSession::refuse(const grpc::Status& status)
{
    close();
    outbox->close(status);
}

bool ListenSession::endIfExpired()
{
    if (closed || core.tokenValid(token))
        return false;
    refuse({grpc::StatusCode::UNAUTHENTICATED, "the identity token has expired"});
    return true;
}

void ListenSession::close()
{
    closed = true;
    targets.clear();
}

}  // namespace localservice
