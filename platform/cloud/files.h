#pragma once

// The cloud file store as the repositories see it. Object paths are "/"-separated
// ("chat_attachments/{chatId}/{uid}/{name}"); failures throw CloudError of kind FileStore
// from the awaited task (an invalid object path too).
//
// The embedded store is cloud::EmbeddedFiles (platform/cloud/embedded/embedded_files.h).

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace cloud {

class Files {
public:
    virtual ~Files() = default;

    // Stores a copy of the local file under the object path with its content type,
    // replacing an object of that path.
    virtual QCoro::Task<void> putFile(QString objectPath, QString localFilePath, QString contentType) = 0;
    // The address the object can be downloaded from; fails when there is no such object.
    virtual QCoro::Task<QUrl> downloadUrl(QString objectPath) = 0;
};

}  // namespace cloud
