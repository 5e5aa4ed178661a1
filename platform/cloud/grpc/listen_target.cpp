/*
 * Folds the messages of a listen stream into a local copy of the target's documents. A message
 * goes through apply(), which checks the target ids it carries and then changes the documents or
 * moves the caught-up flag, the token and the read time. Only a stream-wide NO_CHANGE with a read
 * time, after CURRENT or restore(), makes apply() return true; between two of those the documents
 * may be half way from one snapshot to the next. Refusals and the end of the target leave as
 * exceptions.
 */
#include "platform/cloud/grpc/listen_target.h"

namespace cloud::wire {

namespace v1 = google::firestore::v1;

ListenTarget::ListenTarget(DatabaseNames names, QString path, bool document)
    : names(std::move(names)), path(std::move(path)), documentTarget(document)
{
    // A document target leaves `collection` empty, and apply() tests that to choose how names are
    // read. `this->` matters here: the parameters of the same names have already been moved from.
    if (!documentTarget)
        collection.emplace(this->names, this->path.split(u'/'));
}

void ListenTarget::restore(QHash<QString, DocumentSnapshot> documents, QByteArray resumeToken)
{
    docs = std::move(documents);
    token = std::move(resumeToken);
    // Counting as caught up lets the next stream-wide NO_CHANGE complete a snapshot without a new
    // CURRENT. The read time is not touched, so on a fresh target readTime() stays empty until
    // then.
    current = true;
}

bool ListenTarget::ours(const google::protobuf::RepeatedField<int32_t>& ids) const
{
    // An empty list gives false, {1} gives true, and {2} or {1, 2} throws. Empty is no error,
    // because a target change without ids speaks of the whole stream.
    for (const int id : ids) {
        if (id != targetId)
            throw MalformedMessage(QStringLiteral("a message for a target that was not asked for"));
    }
    return !ids.empty();
}

void ListenTarget::checkPath(const QString& documentPath) const
{
    // For a query target the last segment is cut off: "rooms/a/messages/m1" gives
    // "rooms/a/messages", which must equal the collection's path. A document target needs the full
    // path to match.
    const QString expected = documentTarget ? documentPath : documentPath.section(u'/', 0, -2);
    if (expected != path)
        throw MalformedMessage(QStringLiteral("a document outside the listened target"));
}

void ListenTarget::removeDocument(const std::string& name)
{
    const QString documentPath = names.documentPath(name).join(u'/');
    checkPath(documentPath);
    // Removing a document that is not held changes nothing.
    docs.remove(documentPath);
}

bool ListenTarget::apply(const v1::ListenResponse& message)
{
    switch (message.response_type_case()) {
    case v1::ListenResponse::kTargetChange: {
        const v1::TargetChange& change = message.target_change();
        const bool forUs = ours(change.target_ids());
        switch (change.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
            // With ids given, the message only moves the token on, and that only once caught up;
            // it never completes a snapshot.
            if (forUs) {
                if (current && !change.resume_token().empty())
                    token = QByteArray::fromStdString(change.resume_token());
                return false;
            }
            // A mark of a consistent state of every target of the stream, whose token
            // resumes them all from here.
            if (!current || !change.has_read_time())
                return false;
            // A time out of range throws here, before the token is replaced.
            lastReadTime = timestampFromWire(change.read_time());
            if (!change.resume_token().empty())
                token = QByteArray::fromStdString(change.resume_token());
            return true;
        case v1::TargetChange::ADD:
            return false;
        case v1::TargetChange::REMOVE: {
            grpc::Status cause(grpc::StatusCode::UNAVAILABLE, "the service ended the live query");
            // A missing cause, or one with code 0, keeps the default above, since code 0 would
            // make an OK status. Codes 1 to 16 are passed on as they are; 17 or -3 becomes
            // UNKNOWN. The text is cut to 1000 bytes.
            if (change.has_cause() && change.cause().code() != 0) {
                const int code = change.cause().code();
                cause = grpc::Status(code > 0 && code <= 16 ? grpc::StatusCode(code) : grpc::StatusCode::UNKNOWN,
                                     change.cause().message().substr(0, 1000));
            }
            throw Removed{cause};
        }
        case v1::TargetChange::CURRENT:
            if (!forUs)
                throw MalformedMessage(QStringLiteral("CURRENT for no target"));
            current = true;
            if (!change.resume_token().empty())
                token = QByteArray::fromStdString(change.resume_token());
            // Converted only for its range check: the read time moves on with a complete snapshot,
            // not with CURRENT.
            if (change.has_read_time())
                timestampFromWire(change.read_time());
            return false;
        case v1::TargetChange::RESET:
            // Until the next CURRENT, NO_CHANGE neither completes a snapshot nor replaces the
            // token, so the emptied result is not reported as consistent.
            docs.clear();
            current = false;
            return false;
        default:
            throw MalformedMessage(QStringLiteral("an unknown kind of target change"));
        }
    }
    case v1::ListenResponse::kDocumentChange: {
        const v1::DocumentChange& change = message.document_change();
        if (ours(change.target_ids())) {
            DocumentSnapshot document =
                collection ? collection->read(change.document()) : snapshotFromWire(names, change.document());
            if (!collection)
                checkPath(document.path);
            // Only a new path counts against the limit: with 100,000 documents held, a change to
            // one of them still passes and one more document is refused.
            if (!docs.contains(document.path) && docs.size() >= maximumDocuments)
                throw MalformedMessage(QStringLiteral("more documents than a live query holds"));
            docs.insert(document.path, std::move(document));
        } else if (ours(change.removed_target_ids())) {
            removeDocument(change.document().name());
        }
        return false;
    }
    case v1::ListenResponse::kDocumentDelete:
        // Without our id among the removed targets the deletion is passed over; the removal below
        // works the same way.
        if (ours(message.document_delete().removed_target_ids()))
            removeDocument(message.document_delete().document());
        return false;
    case v1::ListenResponse::kDocumentRemove:
        if (ours(message.document_remove().removed_target_ids()))
            removeDocument(message.document_remove().document());
        return false;
    case v1::ListenResponse::kFilter:
        if (message.filter().target_id() != targetId)
            throw MalformedMessage(QStringLiteral("a count for a target that was not asked for"));
        // This client does not re-query on its own; a count that does not match the
        // documents held means the live query has lost track, which ends it.
        if (message.filter().count() != docs.size())
            throw Removed{{grpc::StatusCode::DATA_LOSS, "the live query lost track of its documents"}};
        return false;
    case v1::ListenResponse::RESPONSE_TYPE_NOT_SET:
        break;
    }
    throw MalformedMessage(QStringLiteral("an empty listen message"));
}

}  // namespace cloud::wire
