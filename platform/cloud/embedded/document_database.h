#pragma once

#include "platform/cloud/embedded/collection_index.h"
#include "platform/cloud/embedded/collection_preload.h"

#include <QHash>
#include <QStringList>
#include <future>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace leveldb {
class DB;
class WriteBatch;
}

namespace cloud {

// Where a document lives, spelled out once per write and then passed along: the path's
// segments, the whole path (the leveldb key, and what listeners go by), and the
// collection's path (the start of the whole path), under which the documents are kept in
// memory by id.
struct DocumentKey {
    QStringList segments;
    QString path;

    DocumentKey() = default;  // only as room in a list, before a key is moved in
    explicit DocumentKey(QStringList pathSegments);
    const QString& id() const { return segments.last(); }
    QStringView collection() const { return QStringView(path).first(path.size() - id().size() - 1); }
};

struct DocumentWrite {
    DocumentKey key;
    ValueMap fields;
};

// The stored documents: leveldb on disk (key = document path, value = encoded fields),
// mirrored in memory per collection, where the queries run. A collection is read the first
// time it is used, so opening a large store reads nothing but leveldb's own files; a
// document's fields are decoded the first time they are used.
class DocumentDatabase {
public:
    // Opens (creating if needed) the database in <folder>/documents; throws
    // CloudError(Database) naming that folder when it is corrupt, locked or unusable (a
    // corrupt document is reported when it is first used).
    static std::unique_ptr<DocumentDatabase> open(const QString& folder);
    ~DocumentDatabase();

    const ValueMap* find(const DocumentKey& document);
    const ValueMap* find(QStringView collectionPath, const QString& id);
    // The collection, or nullptr when it holds no document.
    CollectionIndex* collection(QStringView collectionPath);

    // Writes all documents (path -> new fields) in one leveldb batch, so either all or
    // none reach the disk, then updates memory. Throws CloudError(Database).
    void write(std::span<const DocumentWrite> documents);

    // Starts reading the collections, in turn, on a thread of its own, so that the first
    // queries of a start find them in memory, with the orders they ask for, instead of
    // reading them while the screens wait. A collection used before it has been read waits
    // for its reading; a write meanwhile is applied over what was read, as to a collection
    // read at any time. Once per database.
    void preload(const QList<CollectionPreload>& collections);

private:
    DocumentDatabase(std::unique_ptr<leveldb::DB> db, QString folder);
    CollectionIndex& loaded(QStringView collectionPath);

    std::unique_ptr<leveldb::DB> db;
    QString folder;
    // The collections read so far (an empty one too, so it is not read again); a map,
    // whose entries stay in place, as callers hold on to a collection while reading others.
    std::map<QString, CollectionIndex, std::less<>> collections;
    // The collections the preload reads, until they are taken in.
    std::map<QString, std::future<CollectionIndex>, std::less<>> preloads;
    std::thread preloader;
    // Kept for the next write (see write()).
    std::unique_ptr<leveldb::WriteBatch> batch;
    std::string keyText;
    std::string valueText;
};

}  // namespace cloud
