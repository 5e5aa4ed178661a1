#pragma once

#include <QByteArray>
#include <QString>

namespace localservice {

// The unguessable tokens in the download addresses of stored files: each is derived from
// the object path with a key of the service's own, so an address stays valid as long as
// the object and the key exist, and knowing one file's address tells nothing of another's.
class DownloadTokens {
public:
    // The key lives in <data folder>/localservice/download-token.key.
    explicit DownloadTokens(const QString& dataFolder);

    QString tokenFor(const QString& objectPath) const;
    bool accepts(const QString& objectPath, const QString& token) const;

private:
    QByteArray key;
};

}  // namespace localservice
