/*
 * Stores objects as plain files below one root folder and builds the addresses they are downloaded
 * from. Storing and reading share one check of the object path's segments, and then require the
 * place it leads to, with links followed, to lie under the root. downloadUrl goes through read, so
 * an object that is not there gets no address. It also needs the base from setDownloadBase, which
 * storing and reading do not.
 */
#include "platform/cloud/embedded/embedded_files.h"

#include "platform/cloud/cloud_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cloud {

namespace {

const QString contentTypeSuffix = QStringLiteral(".content-type");

[[noreturn]] void fail(const QString& why)
{
    throw CloudError(CloudError::Kind::FileStore, why);
}

// The object path's segments, or empty when the path could name anything outside the
// store's folder or collide with a content-type file.
QStringList objectSegments(const QString& objectPath)
{
    const QStringList segments = objectPath.split(u'/');
    if (objectPath.size() > 1024)
        return {};
    // Splitting keeps empty parts, so "", "/a" and "a//b" each yield an empty segment and are
    // refused here; it also means last() below has a segment to look at.
    for (const QString& segment : segments) {
        const bool control = std::any_of(segment.cbegin(), segment.cend(), [](QChar c) { return c.unicode() < 0x20; });
        if (segment.isEmpty() || segment == u"." || segment == u".." || segment.contains(u'\\') || control)
            return {};
    }
    if (segments.last().endsWith(contentTypeSuffix))
        return {};
    return segments;
}

QStringList validObjectSegments(const QString& objectPath)
{
    const QStringList segments = objectSegments(objectPath);
    if (segments.isEmpty())
        fail(QStringLiteral("Invalid object path \"%1\"").arg(objectPath));
    return segments;
}

bool isInside(const QString& root, const QString& path)
{
    // Both paths must exist, since a missing one canonicalizes to an empty string. The added slash
    // keeps a sibling such as "/d/files2/x" from matching the root "/d/files".
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonicalRoot.isEmpty() && canonical.startsWith(canonicalRoot + u'/');
}

}  // namespace

EmbeddedFiles::EmbeddedFiles(const QString& dataFolder) : root(QDir(dataFolder).filePath(QStringLiteral("files"))) {}

void EmbeddedFiles::setDownloadBase(const QUrl& downloadBase, std::function<QString(const QString&)> token)
{
    base = downloadBase;
    downloadToken = std::move(token);
}

QCoro::Task<void> EmbeddedFiles::putFile(QString objectPath, QString localFilePath, QString contentType)
{
    const QStringList segments = validObjectSegments(objectPath);
    const QString target = QDir(root).filePath(segments.join(u'/'));
    const QString folder = QFileInfo(target).path();
    // A link planted inside the store must not lead a write outside it.
    if (!QDir().mkpath(folder) || !isInside(root, folder))
        fail(QStringLiteral("Cannot create the folder of \"%1\"").arg(objectPath));

    QFile source(localFilePath);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read \"%1\": %2").arg(localFilePath, source.errorString()));
    // Both go to temporary files until commit(), so a failure while copying leaves a previously
    // stored object as it was.
    QSaveFile object(target);
    QSaveFile type(target + contentTypeSuffix);
    if (!object.open(QIODevice::WriteOnly) || !type.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot store \"%1\"").arg(objectPath));
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty chunk before the end means the read failed; stopping here also keeps the loop
        // from spinning.
        if (chunk.isEmpty() || object.write(chunk) != chunk.size())
            fail(QStringLiteral("Copying \"%1\" failed").arg(localFilePath));
    }
    // A failed write needs no check here, because commit() then returns false. The type is
    // committed first, so a new object does not appear before its type.
    type.write(contentType.toUtf8());
    if (!type.commit() || !object.commit())
        fail(QStringLiteral("Cannot store \"%1\"").arg(objectPath));
    co_return;
}

QCoro::Task<QUrl> EmbeddedFiles::downloadUrl(QString objectPath)
{
    validObjectSegments(objectPath);
    if (!read(objectPath))
        fail(QStringLiteral("No object at \"%1\"").arg(objectPath));
    if (!base.isValid())
        fail(QStringLiteral("The file store has no download address yet"));
    QString address = base.toString(QUrl::FullyEncoded);
    while (address.endsWith(u'/'))
        address.chop(1);
    address += QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath));
    if (downloadToken)
        address += QStringLiteral("?token=") + QString::fromLatin1(QUrl::toPercentEncoding(downloadToken(objectPath)));
    co_return QUrl(address);
}

std::optional<EmbeddedFiles::StoredObject> EmbeddedFiles::read(const QString& objectPath) const
{
    const QStringList segments = objectSegments(objectPath);
    if (segments.isEmpty())
        return std::nullopt;
    const QString path = QDir(root).filePath(segments.join(u'/'));
    if (!QFileInfo(path).isFile() || !isInside(root, path))
        return std::nullopt;
    QFile type(path + contentTypeSuffix);
    // An object whose type file cannot be opened is still returned, as generic binary data.
    const QString contentType =
        type.open(QIODevice::ReadOnly) ? QString::fromUtf8(type.readAll()) : QStringLiteral("application/octet-stream");
    return StoredObject{path, contentType};
}

}  // namespace cloud
