#include "platform/cloud/embedded/guarded_files.h"

#include "platform/cloud/embedded/embedded_files.h"

namespace cloud {

GuardedFiles::GuardedFiles(EmbeddedFiles& files, std::shared_ptr<AccessRules> rules, const Identity& identity)
    : files(files), rules(std::move(rules)), identity(identity)
{
}

QCoro::Task<void> GuardedFiles::putFile(QString objectPath, QString localFilePath, QString contentType)
{
    rules->checkFileWrite(signedInUid(identity), objectPath);
    co_await files.putFile(std::move(objectPath), std::move(localFilePath), std::move(contentType));
}

QCoro::Task<QUrl> GuardedFiles::downloadUrl(QString objectPath)
{
    rules->checkFileRead(signedInUid(identity), objectPath);
    co_return co_await files.downloadUrl(std::move(objectPath));
}

QUrl GuardedFiles::filesOrigin() const { return files.filesOrigin(); }

}  // namespace cloud
