#pragma once

#include "platform/cloud/access_rules.h"
#include "platform/cloud/embedded/guarded_documents.h"
#include "platform/cloud/files.h"

#include <memory>

namespace cloud {

class EmbeddedFiles;

// The embedded file store as the program's signed-in user reaches it: uploads and download
// addresses are checked by the access rules as the local service checks another program's.
class GuardedFiles : public Files {
public:
    GuardedFiles(EmbeddedFiles& files, std::shared_ptr<AccessRules> rules, const Identity& identity);

    QCoro::Task<void> putFile(QString objectPath, QString localFilePath, QString contentType) override;
    QCoro::Task<QUrl> downloadUrl(QString objectPath) override;
    QUrl filesOrigin() const override;

private:
    EmbeddedFiles& files;
    std::shared_ptr<AccessRules> rules;
    const Identity& identity;
};

}  // namespace cloud
