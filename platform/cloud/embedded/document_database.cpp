#include "platform/cloud/embedded/document_database.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/document_codec.h"

#include <QDir>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

namespace cloud {

namespace {

// `text` as UTF-8 in `out` (replacing what it held, keeping its room): paths are mostly
// ASCII, copied as they are.
void assignUtf8(std::string& out, const QString& text)
{
    out.resize(size_t(text.size()));
    const char16_t* characters = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (characters[i] >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            out.assign(utf8.constData(), size_t(utf8.size()));
            return;
        }
        out[size_t(i)] = char(characters[i]);
    }
}

// A batch grown by a large commit is let go rather than kept at that size.
constexpr size_t keptBatchSize = 1 << 20;

// The documents of one collection as leveldb holds them (its sub-collections' left out),
// each kept as its stored text until first used, with the orders asked for. Reads only
// through its own iterator, so it may run on another thread than the writes.
CollectionIndex readCollection(leveldb::DB& db, QStringView collectionPath, const QString& folder,
                               const QStringList& orderedBy = {})
{
    CollectionIndex index(folder, collectionPath.toString());
    const std::string prefix = collectionPath.toString().toStdString() + '/';
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(options));
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix);) {
        // Read in place: the iterator's key and text stay valid until it moves.
        const std::string_view key(it->key().data(), it->key().size());
        const std::string_view::size_type deeper = key.find('/', prefix.size());
        if (deeper != std::string_view::npos) {
            // A document of a sub-collection: skip all of them at once ('0' follows '/').
            it->Seek(std::string(key.substr(0, deeper)) + '0');
            continue;
        }
        const std::string_view id = key.substr(prefix.size());
        index.putStored(QString::fromUtf8(id.data(), qsizetype(id.size())),
                        std::string(it->value().data(), it->value().size()));
        it->Next();
    }
    if (!it->status().ok())
        throw CloudError(CloudError::Kind::Database, QStringLiteral("The document store in %1 is corrupt: %2")
                                                         .arg(folder, QString::fromStdString(it->status().ToString())));
    for (const QString& field : orderedBy)
        index.prepareOrder(field);
    return index;
}

}  // namespace

DocumentKey::DocumentKey(QStringList pathSegments) : segments(std::move(pathSegments))
{
    // Spelled out by hand: every write makes one, and a join grows its result piece by piece.
    qsizetype size = segments.size() - 1;
    for (const QString& segment : std::as_const(segments))
        size += segment.size();
    path = QString(size, Qt::Uninitialized);
    QChar* out = path.data();
    // Read through a const list: the segments are mostly shared with the caller's, and
    // indexing them for writing would copy the whole list.
    const QStringList& named = segments;
    for (qsizetype i = 0; i < named.size(); ++i) {
        if (i > 0)
            *out++ = u'/';
        out = std::copy(named[i].cbegin(), named[i].cend(), out);
    }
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
    : db(std::move(db)), folder(std::move(folder)), batch(std::make_unique<leveldb::WriteBatch>())
{
}

DocumentDatabase::~DocumentDatabase()
{
    if (preloader.joinable())
        preloader.join();
}

CollectionIndex& DocumentDatabase::loaded(QStringView collectionPath)
{
    if (const auto found = collections.find(collectionPath); found != collections.end())
        return found->second;
    if (const auto pending = preloads.find(collectionPath); pending != preloads.end()) {
        std::future<CollectionIndex> reading = std::move(pending->second);
        preloads.erase(pending);
        try {
            return collections.emplace(collectionPath.toString(), reading.get()).first->second;
        } catch (const CloudError&) {
            // Read again here, which reports the damage to the caller.
        }
    }
    return collections.emplace(collectionPath.toString(), readCollection(*db, collectionPath, folder)).first->second;
}

void DocumentDatabase::preload(const QList<CollectionPreload>& collectionsAhead)
{
    if (preloader.joinable())
        return;
    std::vector<std::pair<CollectionPreload, std::promise<CollectionIndex>>> reads;
    for (const CollectionPreload& ahead : collectionsAhead) {
        if (collections.contains(ahead.path) || preloads.contains(ahead.path))
            continue;
        reads.emplace_back(ahead, std::promise<CollectionIndex>());
        preloads.emplace(ahead.path, reads.back().second.get_future());
    }
    preloader = std::thread([db = db.get(), folder = folder, reads = std::move(reads)]() mutable {
        for (auto& [ahead, read] : reads) {
            try {
                read.set_value(readCollection(*db, ahead.path, folder, ahead.orderedBy));
            } catch (...) {
                read.set_exception(std::current_exception());
            }
        }
    });
}

const ValueMap* DocumentDatabase::find(const DocumentKey& document)
{
    return find(document.collection(), document.id());
}

const ValueMap* DocumentDatabase::find(QStringView collectionPath, const QString& id)
{
    return loaded(collectionPath).find(id);
}

CollectionIndex* DocumentDatabase::collection(QStringView collectionPath)
{
    CollectionIndex& index = loaded(collectionPath);
    return index.isEmpty() ? nullptr : &index;
}

void DocumentDatabase::write(std::span<const DocumentWrite> documents)
{
    // The batch and the key's and text's buffers are kept from write to write: storing a
    // document copies its key and text into the batch and allocates nothing else.
    if (batch->ApproximateSize() > keptBatchSize)
        *batch = leveldb::WriteBatch();
    else
        batch->Clear();
    for (const DocumentWrite& document : documents) {
        assignUtf8(keyText, document.key.path);
        encodeDocument(document.fields, valueText);
        batch->Put(keyText, valueText);
    }
    const leveldb::Status status = db->Write(leveldb::WriteOptions(), batch.get());
    if (!status.ok())
        throw CloudError(CloudError::Kind::Database, QStringLiteral("Writing to the document store in %1 failed: %2")
                                                         .arg(folder, QString::fromStdString(status.ToString())));
    for (const DocumentWrite& document : documents)
        loaded(document.key.collection()).put(document.key.id(), document.fields);
}

}  // namespace cloud
