#pragma once

#include "platform/cloud/grpc/wire_values.h"

#include <QHash>
#include <google/firestore/v1/firestore.pb.h>
#include <grpcpp/support/status.h>
#include <optional>

namespace cloud::wire {

// The client's state of one listen target as the service's messages build it: the
// documents in its result, whether the service has caught up (CURRENT), the resume token
// and the read time of the last consistent snapshot. Messages come from the network, so
// everything is checked: a document outside the target, a target it was not asked for,
// more documents than any result holds, or a count that does not match is malformed.
class ListenTarget {
public:
    static constexpr int targetId = 1;
    static constexpr qsizetype maximumDocuments = 100'000;

    // The service removed the target (a refused query, a failure of the service).
    struct Removed {
        grpc::Status cause;
    };

    // A query target of the collection at `collectionPath`, or (document = true) a
    // document target of the document at that path.
    ListenTarget(DatabaseNames names, QString path, bool document);

    // Starts from a cached result that was consistent at its token.
    void restore(QHash<QString, DocumentSnapshot> documents, QByteArray resumeToken);

    // True when the message completes a consistent snapshot of the target. Throws
    // MalformedMessage, or Removed.
    bool apply(const google::firestore::v1::ListenResponse& message);

    const QHash<QString, DocumentSnapshot>& documents() const { return docs; }
    QByteArray resumeToken() const { return token; }
    std::optional<Timestamp> readTime() const { return lastReadTime; }

private:
    bool ours(const google::protobuf::RepeatedField<int32_t>& ids) const;
    void checkPath(const QString& path) const;
    void removeDocument(const std::string& name);

    DatabaseNames names;
    QString path;
    bool documentTarget;
    // A query target's collection, whose documents are read by the prefix of their names.
    std::optional<CollectionDocuments> collection;
    QHash<QString, DocumentSnapshot> docs;
    QByteArray token;
    std::optional<Timestamp> lastReadTime;
    bool current = false;
};

}  // namespace cloud::wire
