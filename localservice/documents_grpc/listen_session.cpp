/*
 * Serves one Listen stream: requests add or remove targets, each a live query or document in the
 * store, and results go out as differences from what the client already holds. A request is
 * authorized before it is counted against a quota or registers a listener. The targets map ties
 * the parts together: an entry stands for one unit of the account's target quota and remembers
 * what its client was sent. A failing target is normally removed alone, while refuse ends the
 * whole stream. Store callbacks hold the session weakly and find their target by id, so late ones
 * do nothing.
 */
#include "localservice/documents_grpc/listen_session.h"

#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/grpc/wire_queries.h"
#include "platform/cloud/grpc/wire_status.h"
#include "platform/system/clock.h"

namespace localservice {

namespace v1 = google::firestore::v1;
using cloud::wire::MalformedMessage;

struct ListenSession::Target {
    cloud::ListenerRegistration registration;
    // Whether the stream's caller may read the target: checked when it is added, and again
    // once what that check rested on changed (a reader may lose access meanwhile); none
    // when the store is served unchecked.
    std::optional<cloud::ListenAccess> access;
    // What the client holds of the target's result: each document's fingerprint, and the
    // fields it was made from, whose copies a later result shares while they are unchanged.
    DocumentsServerCore::SentDocuments sent;
    // Empty after a resume, since a token brings back fingerprints only; the first result is then
    // compared by fingerprint.
    QHash<QString, cloud::ValueMap> sentFields;
    // Set with the first result sent. Until then the target stays out of resume tokens.
    bool current = false;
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

// Defined here because destroying the targets needs the complete Target type.
ListenSession::~ListenSession() = default;

void ListenSession::handle(const v1::ListenRequest& request)
{
    if (closed)
        return;
    try {
        // Checked on each request, not just the first, so a token that lapsed or a wrong database
        // ends the stream at the next request.
        const cloud::VerifiedIdToken verified = core.authorize(token, request.database());
        tokenExpiry = cloud::Timestamp(verified.expiresAt, 0);
        uid = verified.uid;
    } catch (const DocumentsServerCore::Refusal& refusal) {
        refuse(refusal.status);
        return;
    }
    // The stream is counted with its first authorized request, as the account is unknown before.
    // If the quota refuses, streamCounted stays false and close gives no stream back.
    if (!streamCounted) {
        if (!core.listenQuotas().openStream(uid)) {
            refuse({grpc::StatusCode::RESOURCE_EXHAUSTED, "too many listen streams open"});
            return;
        }
        streamCounted = true;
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
    // The stream's own limit is tested first, so a full stream takes nothing from the quota. Once
    // addTarget of the quotas succeeds, each way out must give that unit back: the catch below,
    // removeTarget or close.
    if (targets.size() >= maximumTargets || !core.listenQuotas().addTarget(uid)) {
        refuse({grpc::StatusCode::RESOURCE_EXHAUSTED, "too many targets"});
        return;
    }
    auto target = std::make_unique<Target>();
    bool reset = false;
    if (wire.resume_type_case() == v1::Target::kResumeToken) {
        // A token is read for this target id alone. If it is known, the remembered fingerprints
        // become the starting point and only differences follow; if not, the client is told to
        // drop what it holds.
        const auto known = core.resumeState(QByteArray::fromStdString(wire.resume_token()), id);
        reset = !known;
        if (known)
            target->sent = *known;
    } else if (wire.resume_type_case() == v1::Target::kReadTime) {
        // Nothing is remembered by read time, so such a client starts over with the full result.
        reset = true;
    }
    // Queued before the listener is registered, so that no result or removal for this id can go
    // out ahead of its ADD.
    outbox->push(targetChange(v1::TargetChange::ADD, id));
    if (reset)
        outbox->push(targetChange(v1::TargetChange::RESET, id));

    cloud::EmbeddedDocuments& store = core.documents();
    const std::weak_ptr<ListenSession> weak = weak_from_this();
    // Watching starts before the access check, so a change to what the check rests on is not
    // missed in between.
    watchAccess();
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
            // The check keeps its own copy of the query, as it can run again long after this
            // request is gone. Without rules, access stays empty and requireAccess lets the target
            // pass.
            if (cloud::AccessRules* rules = core.rules())
                target->access.emplace([rules, query](const QString& uid) { return rules->checkListen(uid, query); });
            // Must come before listening: a refused reader then never has a listener in the store.
            requireAccess(*target);
            target->registration = store.listenQuery(
                query,
                [weak, id](const cloud::QuerySnapshot& snapshot) {
                    // Local writes show first with their server times unresolved; the
                    // resolved snapshot follows at once, and only that one is sent.
                    const auto self = weak.lock();
                    if (self && !snapshot.hasPendingWrites)
                        self->sendDifferences(id, snapshot);
                },
                onError);
        } else if (wire.has_documents() && wire.documents().documents_size() == 1) {
            const QStringList path = core.names().documentPath(wire.documents().documents(0));
            if (cloud::AccessRules* rules = core.rules())
                target->access.emplace([rules, path](const QString& uid) { return rules->checkListen(uid, path); });
            requireAccess(*target);
            target->registration = store.listenDocument(
                cloud::DocumentReference(&store, path),
                [weak, id](const cloud::DocumentSnapshot& snapshot) {
                    const auto self = weak.lock();
                    if (!self || snapshot.hasPendingWrites)
                        return;
                    // A single document is handled as a result of zero or one documents. If it was
                    // sent before and no longer exists, the empty result makes sendDifferences
                    // report it as removed.
                    cloud::QuerySnapshot result;
                    if (snapshot.exists)
                        result.docs.append(snapshot);
                    self->sendDifferences(id, result);
                },
                onError);
        } else {
            throw MalformedMessage(QStringLiteral("a target must be a query or exactly one document"));
        }
    } catch (...) {
        // The target is not in the map yet, so removeTarget below erases nothing and only sends
        // REMOVE with the cause. The quota unit is therefore given back here, and the stream's
        // other targets carry on.
        core.listenQuotas().removeTarget(uid);
        removeTarget(id, DocumentsServerCore::statusOf(std::current_exception()));
        return;
    }
    // From here on the map entry owns the quota unit, and removeTarget or close returns it.
    targets[id] = std::move(target);
}

// Throws when the caller may not read the target, so callers turn the exception into a removal.
void ListenSession::requireAccess(Target& target) const
{
    if (target.access)
        target.access->require(uid);
}

void ListenSession::watchAccess()
{
    cloud::AccessRules* rules = core.rules();
    // One watcher serves all of the stream's targets, so later calls return here.
    if (!rules || groundsChanged)
        return;
    // Told from inside the write that changed what a target was granted on: the targets
    // are checked again on the event loop's next turn, so that a reader who lost access
    // loses the target then, not with a next result that may never come.
    groundsChanged = std::make_shared<const std::function<void()>>([this, weak = weak_from_this()] {
        // Only a target whose grounds changed for this caller is worth a recheck; without one, a
        // write posts nothing.
        const auto stale = [this](const auto& entry) { return entry.second->access && entry.second->access->needsCheck(uid); };
        if (closed || std::none_of(targets.cbegin(), targets.cend(), stale))
            return;
        core.postBehind({[weak] {
                             if (const auto self = weak.lock())
                                 self->recheckAccess();
                         },
                         [] {}});
    });
    rules->watchGrounds(groundsChanged);
}

void ListenSession::recheckAccess()
{
    // Refusals are collected first because removeTarget erases from the map, which would break the
    // loop over it.
    std::vector<std::pair<int, grpc::Status>> refused;
    for (const auto& [id, target] : targets) {
        try {
            requireAccess(*target);
        } catch (...) {
            refused.emplace_back(id, DocumentsServerCore::statusOf(std::current_exception()));
        }
    }
    for (const auto& [id, status] : refused)
        removeTarget(id, status);
}

void ListenSession::removeTarget(int targetId, const grpc::Status& cause)
{
    // Quota is returned only if the id was present. Removing the same id twice sends REMOVE twice
    // but gives back one unit.
    if (targets.erase(targetId))
        core.listenQuotas().removeTarget(uid);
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

void ListenSession::sendDifferences(int targetId, const cloud::QuerySnapshot& result)
{
    const auto found = targets.find(targetId);
    if (closed || found == targets.end())
        return;
    // Nothing more for a reader whose identity has lapsed. The stream ends from the event
    // loop, not from inside the store's listener callback that brought this result.
    if (cloud::Timestamp::fromDateTime(platform::clock().now()) >= tokenExpiry) {
        core.post({[weak = weak_from_this()] {
                       if (const auto self = weak.lock())
                           self->endIfExpired();
                   },
                   [] {}});
        return;
    }
    try {
        requireAccess(*found->second);
    } catch (const cloud::AccessDenied&) {
        // This destroys the target that found points to, so nothing below may run.
        removeTarget(targetId, DocumentsServerCore::statusOf(std::current_exception()));
        return;
    }
    Target& target = *found->second;
    const cloud::wire::DatabaseNames& names = core.names();
    std::vector<v1::ListenResponse> messages;
    DocumentsServerCore::SentDocuments sent;
    QHash<QString, cloud::ValueMap> sentFields;
    sent.reserve(result.size());
    sentFields.reserve(result.size());
    for (const cloud::DocumentSnapshot& document : result.docs) {
        // A document whose fields are the very ones sent before is unchanged without
        // looking at them; only the others are fingerprinted and compared.
        const auto before = target.sentFields.constFind(document.path);
        quint64 fingerprint = 0;
        if (before != target.sentFields.cend() && *before == document.data) {
            // Both maps are replaced together after each result, so a path in sentFields is also
            // in sent.
            fingerprint = target.sent.value(document.path);
        } else {
            fingerprint = DocumentsServerCore::fingerprint(document.data);
            const auto sentBefore = target.sent.constFind(document.path);
            if (sentBefore == target.sent.cend() || *sentBefore != fingerprint) {
                v1::DocumentChange* change = messages.emplace_back().mutable_document_change();
                cloud::wire::documentToWire(names.documentName(document.path.split(u'/')), document.data,
                                            change->mutable_document());
                change->add_target_ids(targetId);
            }
        }
        // Unchanged documents are recorded too, as the new maps must describe the whole result,
        // not just the changes.
        sent.insert(document.path, fingerprint);
        sentFields.insert(document.path, document.data);
    }
    // What was sent before but is missing now has left the result. If the client holds a and b,
    // and the result is an unchanged a and a new c, the messages are a change for c and a removal
    // for b.
    for (auto i = target.sent.cbegin(); i != target.sent.cend(); ++i) {
        if (sent.contains(i.key()))
            continue;
        v1::DocumentRemove* removal = messages.emplace_back().mutable_document_remove();
        removal->set_document(names.documentName(i.key().split(u'/')));
        removal->add_removed_target_ids(targetId);
    }
    target.sent = std::move(sent);
    target.sentFields = std::move(sentFields);

    // Taken once, so that CURRENT and NO_CHANGE of the same result carry the same time.
    const auto readTime = cloud::wire::timestampToWire(core.nextVersion());
    // CURRENT goes out once per target, even when the first result is empty; later results end
    // with NO_CHANGE alone.
    if (!target.current) {
        target.current = true;
        v1::TargetChange* current = messages.emplace_back().mutable_target_change();
        current->set_target_change_type(v1::TargetChange::CURRENT);
        current->add_target_ids(targetId);
        *current->mutable_read_time() = readTime;
    }
    v1::TargetChange* consistent = messages.emplace_back().mutable_target_change();
    consistent->set_target_change_type(v1::TargetChange::NO_CHANGE);
    // The token covers all current targets of the stream, not just this one. It must be issued
    // after sent and current are updated, or a resumed client would be compared with an older
    // state than it holds.
    consistent->set_resume_token(core.issueResumeToken(streamState()).toStdString());
    *consistent->mutable_read_time() = readTime;
    outbox->push(std::move(messages));
}

DocumentsServerCore::ResumeState ListenSession::streamState() const
{
    DocumentsServerCore::ResumeState state;
    for (const auto& [id, target] : targets) {
        if (target->current)
            state.insert(id, target->sent);
    }
    return state;
}

void ListenSession::refuse(const grpc::Status& status)
{
    // Targets and quotas are released first. The outbox still writes the answers already queued
    // before it sends the status.
    close();
    outbox->close(status);
}

bool ListenSession::endIfExpired()
{
    if (closed)
        return false;
    // The token is verified anew instead of trusting the stored time; if it still holds, the
    // stored expiry is refreshed and the stream goes on.
    if (const auto expiry = core.tokenExpiry(token)) {
        tokenExpiry = *expiry;
        return false;
    }
    refuse({grpc::StatusCode::UNAUTHENTICATED, "the identity token has expired"});
    return true;
}

void ListenSession::close()
{
    // Must run before the map is cleared, since its size says how many units to return. With three
    // targets, three target units and one stream are given back; a second call finds no targets
    // and closed set, and returns nothing.
    for (std::size_t i = 0; i < targets.size(); ++i)
        core.listenQuotas().removeTarget(uid);
    if (!closed && streamCounted)
        core.listenQuotas().closeStream(uid);
    closed = true;
    targets.clear();
}

}  // namespace localservice
