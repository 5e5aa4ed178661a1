#pragma once

#include "platform/cloud/write_batch.h"

#include <QHash>
#include <optional>

namespace cloud::wire {

// Local writes that live listens show before the service's own snapshots do (latency
// compensation). A commit is shown from the moment it is made: while it waits for the
// service, and after it was acknowledged until a listen's snapshot was read at or after
// the commit's time. A failed commit is taken back.
class PendingWrites {
public:
    quint64 add(QList<Write> writes);
    void acknowledge(quint64 id, const Timestamp& commitTime);
    void drop(quint64 id);
    // Forgets acknowledged commits that every listen (read at the given times) has seen.
    void forgetSeen(const QList<Timestamp>& readTimes);
    bool isEmpty() const { return commits.isEmpty(); }

    // The writes a listen read at `readTime` does not show yet, in commit order.
    QList<Write> unseenBy(const std::optional<Timestamp>& readTime) const;

    // What a listen shows: the service's result with the unseen writes applied. Their server
    // timestamps read as null, the documents they touch have pending writes; the query's
    // filters, order and limit are applied again, since a write may move a document in or
    // out of the result.
    static QuerySnapshot view(const Query& query, const QHash<QString, DocumentSnapshot>& server,
                              const QList<Write>& unseen);
    static DocumentSnapshot view(const QStringList& documentPath, const std::optional<DocumentSnapshot>& server,
                                 const QList<Write>& unseen);

    // Throws CloudError(InvalidArgument) for a write that could never be stored, as the
    // embedded store does before anything is sent.
    static void validate(const QList<Write>& writes);

private:
    struct Commit {
        quint64 id;
        QList<Write> writes;
        std::optional<Timestamp> commitTime;
    };
    QList<Commit> commits;
    quint64 nextId = 0;
};

}  // namespace cloud::wire
