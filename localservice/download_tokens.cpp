/*
 * Derives each download token as an HMAC-SHA-256 of the object path under a key kept in the data
 * folder, so no token is stored and a check simply derives it again.
 */
#include "localservice/download_tokens.h"

#include "platform/cloud/embedded/embedded_crypto.h"
#include "platform/cloud/embedded/embedded_identity_storage.h"

#include <QDir>
#include <QMessageAuthenticationCode>

namespace localservice {

DownloadTokens::DownloadTokens(const QString& dataFolder)
{
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("localservice"));
    cloud::embedded::ensurePrivateFolder(folder);
    key = cloud::embedded::loadOrCreateKey(folder + QStringLiteral("/download-token.key"));
}

QString DownloadTokens::tokenFor(const QString& objectPath) const
{
    // The 32-byte hash becomes 43 characters, with no '+', '/' or '=' to escape in an address.
    return QString::fromLatin1(QMessageAuthenticationCode::hash(objectPath.toUtf8(), key, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool DownloadTokens::accepts(const QString& objectPath, const QString& token) const
{
    // The time taken does not tell how much of a guess matched.
    return cloud::embedded::equalInConstantTime(token.toUtf8(), tokenFor(objectPath).toUtf8());
}

}  // namespace localservice
