#pragma once

#include "platform/cloud/files.h"

#include <functional>
#include <optional>

namespace cloud {

// The file store of the embedded default: objects are files under <data folder>/files/,
// each with its content type beside it in "<name>.content-type" (so no object name may
// end in ".content-type"). The local service serves the bytes: it sets the base address
// when it starts and reads objects back with `read`.
//
// Download address: <base>/files/<object path percent-encoded as one segment, "/" as %2F>,
// e.g. http://127.0.0.1:8123/files/chat_attachments%2Fc1%2Fu1%2F17-a.png?token=..., with the
// object's download token when the service that serves it issues them; the local service
// decodes the segment with QUrl::fromPercentEncoding and passes it to `read`.
class EmbeddedFiles : public Files {
public:
    struct StoredObject {
        QString localFilePath;
        QString contentType;
    };

    explicit EmbeddedFiles(const QString& dataFolder);

    // E.g. http://127.0.0.1:8123; downloadUrl fails until it is set. `token` gives an
    // object's download token (none: addresses carry no token).
    void setDownloadBase(const QUrl& base, std::function<QString(const QString& objectPath)> token = {});

    QCoro::Task<void> putFile(QString objectPath, QString localFilePath, QString contentType) override;
    QCoro::Task<QUrl> downloadUrl(QString objectPath) override;
    QUrl filesOrigin() const override { return base; }

    // The stored object, or none when the path is invalid or nothing is stored there.
    std::optional<StoredObject> read(const QString& objectPath) const;

private:
    QString root;
    QUrl base;
    std::function<QString(const QString&)> downloadToken;
};

}  // namespace cloud
