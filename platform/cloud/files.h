#pragma once

// The cloud file store as the repositories see it. Object paths are "/"-separated
// ("chat_attachments/{chatId}/{uid}/{name}"); failures throw CloudError of kind FileStore
// from the awaited task (an invalid object path too).
//
// The embedded store is cloud::EmbeddedFiles (platform/cloud/embedded/embedded_files.h).

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace cloud {

// The object path that `address` names when it is a download address of the embedded file
// store served at `origin` (<origin>/files/<object path as one encoded segment>[?token=...],
// or the storage API's <origin>/v0/b/<bucket>/o/<object path as one segment>[?...]):
// its scheme is the origin's and its host a loopback one or the origin's, at any port, since
// the store's origin moves when its port is taken at a start. Read leniently: addresses
// were once stored decoded, with spaces in file names.
std::optional<QString> servedObjectPath(const QUrl& address, const QUrl& origin);

class Files {
public:
    virtual ~Files() = default;

    // Stores a copy of the local file under the object path with its content type,
    // replacing an object of that path.
    virtual QCoro::Task<void> putFile(QString objectPath, QString localFilePath, QString contentType) = 0;
    // The address the object can be downloaded from; fails when there is no such object.
    virtual QCoro::Task<QUrl> downloadUrl(QString objectPath) = 0;

    // The address to open for a download address that was stored. An address of this
    // store's own files is asked of the store again: it may name an earlier origin (a port
    // the local service no longer has, which another program may hold now, and which must
    // not be sent the file's token) or carry no token (stored before addresses had them).
    // Fails like downloadUrl when the object is gone or may not be read. Any other address
    // is given back as it is.
    QCoro::Task<QUrl> openableUrl(QUrl stored);

    // The origin the store serves its own files at, <origin>/files/...; none where its
    // download addresses do not move.
    virtual QUrl filesOrigin() const { return {}; }
};

}  // namespace cloud
