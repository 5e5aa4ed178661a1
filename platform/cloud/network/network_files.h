#pragma once

#include "platform/cloud/files.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace cloud {

class Identity;

namespace network {

// Where the file store's REST API is served and the bucket that holds the objects.
struct StorageEndpoint {
    // Empty: the file store itself (https://firebasestorage.googleapis.com); else the
    // origin of a server that answers its paths (the local service, an emulator).
    QUrl origin;
    QString bucket;

    // <origin>/v0/b/<bucket>/o, the objects of the bucket.
    QUrl objects() const;
    // <origin>/v0/b/<bucket>/o/<object path as one encoded segment>.
    QUrl object(const QString& objectPath) const;
};

}  // namespace network

// The file store reached over its REST API, as the signed-in user of `identity`:
// uploads in one request, download addresses from the object's download token.
class NetworkFiles : public Files {
public:
    // Objects up to this size are uploaded (the application refuses larger ones first).
    static constexpr qint64 maxObjectSize = 16 * 1024 * 1024;

    NetworkFiles(network::StorageEndpoint endpoint, Identity& identity);

    QCoro::Task<void> putFile(QString objectPath, QString localFilePath, QString contentType) override;
    QCoro::Task<QUrl> downloadUrl(QString objectPath) override;
    // The server that answers the file store's paths in its stead; the file store's own
    // addresses never move.
    QUrl filesOrigin() const override { return where.origin; }

private:
    QCoro::Task<QNetworkRequest> signedRequest(QUrl url);

    network::StorageEndpoint where;
    Identity& identity;
    QNetworkAccessManager manager;
};

}  // namespace cloud
