/*
 * Keeps local commits in the order they were made and replays their writes over what the service
 * last sent. A commit enters through add(), may get its time from acknowledge(), and leaves
 * through drop() or forgetSeen(). For a listen, unseenBy() picks the writes its result still
 * lacks, and a view() overload applies them to a copy of that result, so the server's documents
 * stay as received.
 */
#include "platform/cloud/grpc/pending_writes.h"

#include "platform/cloud/embedded/collection_index.h"
#include "platform/cloud/embedded/write_application.h"

namespace cloud::wire {

namespace {

// Applies one write to a document as the service would, its server timestamps null. A
// write the service will refuse (an update of a missing document) changes nothing here.
std::optional<ValueMap> applied(const std::optional<ValueMap>& existing, const Write& write)
{
    // An empty result means the document is still missing after the write. The default Timestamp()
    // passed to both calls is only a filler: the paths listed in serverTimestampPaths are set to
    // null afterwards.
    try {
        AppliedWrite result;
        if (write.kind == Write::Kind::Update) {
            if (!existing)
                return existing;
            result = applyUpdate(*existing, write.data, Timestamp());
        } else {
            result = applySet(existing, write.data, write.merge, Timestamp());
        }
        for (const QStringList& names : std::as_const(result.serverTimestampPaths))
            result.fields = withNullAt(result.fields, names);
        return result.fields;
    } catch (const CloudError&) {
        return existing;
    }
}

}  // namespace

quint64 PendingWrites::add(QList<Write> writes)
{
    // The counter is raised before use, so ids start at 1. Appending keeps commit order, on which
    // unseenBy() and the replay in view() depend.
    commits.append({++nextId, std::move(writes), std::nullopt});
    return nextId;
}

void PendingWrites::acknowledge(quint64 id, const Timestamp& commitTime)
{
    // An id that is not held, such as one already dropped, matches nothing and has no effect.
    for (Commit& commit : commits) {
        if (commit.id == id)
            commit.commitTime = commitTime;
    }
}

void PendingWrites::drop(quint64 id)
{
    commits.removeIf([id](const Commit& commit) { return commit.id == id; });
}

void PendingWrites::forgetSeen(const QList<Timestamp>& readTimes)
{
    commits.removeIf([&readTimes](const Commit& commit) {
        // A commit without a time is still waiting for the service and stays. A read at exactly
        // the commit time has seen it: for a commit at 11, reads at 11 and 12 let it go, while 10
        // and 12 keep it. With no read times at all, every acknowledged commit goes.
        if (!commit.commitTime)
            return false;
        return std::all_of(readTimes.cbegin(), readTimes.cend(),
                           [&commit](const Timestamp& readTime) { return readTime >= *commit.commitTime; });
    });
}

QList<Write> PendingWrites::unseenBy(const std::optional<Timestamp>& readTime) const
{
    QList<Write> out;
    for (const Commit& commit : commits) {
        // The opposite of the test in forgetSeen(), so the two must change together. A listen that
        // has no read time yet has seen nothing.
        if (!commit.commitTime || !readTime || *readTime < *commit.commitTime)
            out += commit.writes;
    }
    return out;
}

void PendingWrites::validate(const QList<Write>& writes)
{
    // The results are thrown away; only the exceptions count. An update is tried on an empty
    // document and a set on a missing one, so the write is judged without knowing what is stored.
    for (const Write& write : writes) {
        if (write.kind == Write::Kind::Update)
            applyUpdate(ValueMap(), write.data, Timestamp());
        else
            applySet(std::nullopt, write.data, write.merge, Timestamp());
    }
}

QuerySnapshot PendingWrites::view(const Query& query, const QHash<QString, DocumentSnapshot>& server,
                                  const QList<Write>& unseen)
{
    QHash<QString, DocumentSnapshot> documents = server;
    const QString collection = query.collectionPath();
    for (const Write& write : unseen) {
        if (write.document.parent().path() != collection)
            continue;
        const QString path = write.document.path();
        const auto found = documents.constFind(path);
        std::optional<ValueMap> existing;
        // The fields are copied out because documents[path] below may detach or rehash the table,
        // after which `found` would be invalid.
        if (found != documents.cend())
            existing = found->data;
        const std::optional<ValueMap> fields = applied(existing, write);
        // An update of a missing document must stop here, since documents[path] would otherwise
        // add an empty entry to the result.
        if (!fields)
            continue;
        DocumentSnapshot& document = documents[path];
        document.id = write.document.id();
        document.path = path;
        document.exists = true;
        document.data = *fields;
        document.hasPendingWrites = true;
    }

    CollectionIndex index;
    QHash<QString, const DocumentSnapshot*> byId;
    for (const DocumentSnapshot& document : std::as_const(documents)) {
        index.put(document.id, document.data);
        // The pointers lead into `documents`, which must not change from here on; as_const keeps
        // the loop from detaching it.
        byId.insert(document.id, &document);
    }
    QuerySnapshot snapshot;
    for (const QString& id : index.evaluate(query)) {
        snapshot.docs.append(*byId.value(id));
        // Only documents within the result count: a pending document that a filter or the limit
        // leaves out does not mark the snapshot.
        snapshot.hasPendingWrites = snapshot.hasPendingWrites || snapshot.docs.last().hasPendingWrites;
    }
    return snapshot;
}

DocumentSnapshot PendingWrites::view(const QStringList& documentPath, const std::optional<DocumentSnapshot>& server,
                                     const QList<Write>& unseen)
{
    DocumentSnapshot snapshot;
    snapshot.id = documentPath.last();
    snapshot.path = documentPath.join(u'/');
    std::optional<ValueMap> fields;
    // A server snapshot that says the document does not exist starts the replay just like no
    // snapshot: without fields.
    if (server && server->exists)
        fields = server->data;
    for (const Write& write : unseen) {
        if (write.document.path() != snapshot.path)
            continue;
        const std::optional<ValueMap> next = applied(fields, write);
        // An update of a missing document leaves the flag alone, as there is nothing to show. If a
        // set follows, it creates the fields and raises the flag.
        snapshot.hasPendingWrites = snapshot.hasPendingWrites || next.has_value();
        fields = next;
    }
    snapshot.exists = fields.has_value();
    if (fields)
        snapshot.data = *fields;
    return snapshot;
}

}  // namespace cloud::wire
