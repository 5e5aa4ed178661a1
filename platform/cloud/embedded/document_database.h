#pragma once

#include "platform/cloud/embedded/collection_index.h"

#include <QHash>
#include <map>
#include <memory>

namespace leveldb {
class DB;
}

namespace cloud {

// Where a document lives, spelled out once per write and then passed along: the path's
// segments, the whole path (the leveldb key, and what listeners go by), and the
// collection's path, under which the documents are kept in memory by id.
struct DocumentKey {
    QStringList segments;
    QString path;
    QString collection;

    explicit DocumentKey(QStringList pathSegments);
    const QString& id() const { return segments.last(); }
};

struct DocumentWrite {
    DocumentKey key;
    ValueMap fields;
};

// The stored documents: leveldb on disk (key = document path, value = encoded fields),
// mirrored in memory per collection, where the queries run. A collection is read the first
// time it is used, so opening a large store reads nothing but leveldb's own files.
class DocumentDatabase {
public:
    // Opens (creating if needed) the database in <folder>/documents; throws
    // CloudError(Database) naming that folder when it is corrupt, locked or unusable (a
    // corrupt document is reported when its collection is first read).
    static std::unique_ptr<DocumentDatabase> open(const QString& folder);
    ~DocumentDatabase();

    const ValueMap* find(const DocumentKey& document);
    // The collection, or nullptr when it holds no document.
    CollectionIndex* collection(const QString& collectionPath);

    // Writes all documents (path -> new fields) in one leveldb batch, so either all or
    // none reach the disk, then updates memory. Throws CloudError(Database).
    void write(const QList<DocumentWrite>& documents);

private:
    DocumentDatabase(std::unique_ptr<leveldb::DB> db, QString folder);
    CollectionIndex& loaded(const QString& collectionPath);

    std::unique_ptr<leveldb::DB> db;
    QString folder;
    // The collections read so far (an empty one too, so it is not read again); a map,
    // whose entries stay in place, as callers hold on to a collection while reading others.
    std::map<QString, CollectionIndex> collections;
};

}  // namespace cloud
