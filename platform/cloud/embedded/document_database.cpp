#include "platform/cloud/embedded/document_database.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/document_codec.h"

#include <QDir>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

namespace cloud {

DocumentKey::DocumentKey(QStringList pathSegments)
    : segments(std::move(pathSegments)),
      path(segments.join(u'/')),
      collection(path.first(path.size() - segments.last().size() - 1))
{
}

std::unique_ptr<DocumentDatabase> DocumentDatabase::open(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("documents"));
    if (!QDir().mkpath(path))
        throw CloudError(CloudError::Kind::Database, QStringLiteral("Cannot create the document store folder %1").arg(path));
    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    // Without it every open writes a new manifest and log and syncs them and the folder
    // three times, even with nothing to recover: most of a start-up's time in the store.
    options.reuse_logs = true;
    leveldb::DB* opened = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, QFile::encodeName(path).toStdString(), &opened);
    if (!status.ok())
        throw CloudError(CloudError::Kind::Database,
                         QStringLiteral("Cannot open the document store in %1 (corrupt or in use by another process): %2")
                             .arg(path, QString::fromStdString(status.ToString())));
    std::unique_ptr<DocumentDatabase> database(new DocumentDatabase(std::unique_ptr<leveldb::DB>(opened), path));
    return database;
}

DocumentDatabase::DocumentDatabase(std::unique_ptr<leveldb::DB> db, QString folder)
    : db(std::move(db)), folder(std::move(folder))
{
}

DocumentDatabase::~DocumentDatabase() = default;

CollectionIndex& DocumentDatabase::loaded(const QString& collectionPath)
{
    if (const auto found = collections.find(collectionPath); found != collections.end())
        return found->second;
    CollectionIndex index;
    const std::string prefix = collectionPath.toStdString() + '/';
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(options));
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix);) {
        const std::string key = it->key().ToString();
        const std::string::size_type deeper = key.find('/', prefix.size());
        if (deeper != std::string::npos) {
            // A document of a sub-collection: skip all of them at once ('0' follows '/').
            it->Seek(key.substr(0, deeper) + '0');
            continue;
        }
        try {
            index.put(QString::fromStdString(key.substr(prefix.size())), decodeDocument(it->value().ToString()));
        } catch (const std::exception& error) {
            throw CloudError(CloudError::Kind::Database, QStringLiteral("The document store in %1 is corrupt: \"%2\": %3")
                                                             .arg(folder, QString::fromStdString(key),
                                                                  QString::fromUtf8(error.what())));
        }
        it->Next();
    }
    if (!it->status().ok())
        throw CloudError(CloudError::Kind::Database, QStringLiteral("The document store in %1 is corrupt: %2")
                                                         .arg(folder, QString::fromStdString(it->status().ToString())));
    return collections.emplace(collectionPath, std::move(index)).first->second;
}

const ValueMap* DocumentDatabase::find(const DocumentKey& document)
{
    return loaded(document.collection).find(document.id());
}

CollectionIndex* DocumentDatabase::collection(const QString& collectionPath)
{
    CollectionIndex& index = loaded(collectionPath);
    return index.isEmpty() ? nullptr : &index;
}

void DocumentDatabase::write(const QList<DocumentWrite>& documents)
{
    leveldb::WriteBatch batch;
    for (const DocumentWrite& document : documents)
        batch.Put(document.key.path.toStdString(), encodeDocument(document.fields));
    const leveldb::Status status = db->Write(leveldb::WriteOptions(), &batch);
    if (!status.ok())
        throw CloudError(CloudError::Kind::Database, QStringLiteral("Writing to the document store in %1 failed: %2")
                                                         .arg(folder, QString::fromStdString(status.ToString())));
    for (const DocumentWrite& document : documents)
        loaded(document.key.collection).put(document.key.id(), document.fields);
}

}  // namespace cloud
