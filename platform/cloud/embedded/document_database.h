#pragma once

#include "platform/cloud/embedded/collection_index.h"

#include <QHash>
#include <map>
#include <memory>

namespace leveldb {
class DB;
}

namespace cloud {

// The stored documents: leveldb on disk (key = document path, value = encoded fields),
// all of it mirrored in memory per collection, where the queries run.
class DocumentDatabase {
public:
    // Opens (creating if needed) the database in <folder>/documents and loads it; throws
    // CloudError(Database) naming that folder when it is corrupt, locked or unusable.
    static std::unique_ptr<DocumentDatabase> open(const QString& folder);
    ~DocumentDatabase();

    const ValueMap* find(const QStringList& documentPath) const;
    // The collection, or nullptr when it holds no document.
    CollectionIndex* collection(const QString& collectionPath);

    // Writes all documents (path -> new fields) in one leveldb batch, so either all or
    // none reach the disk, then updates memory. Throws CloudError(Database).
    void write(const std::map<QStringList, ValueMap>& documents);

private:
    DocumentDatabase(std::unique_ptr<leveldb::DB> db, QString folder);
    void load();

    std::unique_ptr<leveldb::DB> db;
    QString folder;
    QHash<QString, CollectionIndex> collections;
};

}  // namespace cloud
