#include "localservice/stored_file_addresses.h"

#include "localservice/folder_record.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/embedded_files.h"

#include <QDir>
#include <QHostAddress>

namespace localservice {

namespace {

const QString filesPrefix = QStringLiteral("/files/");

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

StoredFileAddresses::StoredFileAddresses(const QString& dataFolder)
    : recordPath(QDir(dataFolder).filePath(QStringLiteral("localservice/files-base")))
{
    if (const std::optional<QString> record = readFolderRecord(recordPath))
        rememberedBase = QUrl(*record, QUrl::StrictMode);
}

std::optional<quint16> StoredFileAddresses::previousPort(const QString& host) const
{
    const QUrl& base = rememberedBase;
    if (!base.isValid() || base.host() != host || base.port() <= 0)
        return std::nullopt;
    return quint16(base.port());
}

void StoredFileAddresses::remember(const QUrl& base) const
{
    writeFolderRecord(recordPath, base.toString(QUrl::FullyEncoded));
}

std::optional<QString> StoredFileAddresses::ownObjectPath(const QUrl& stored, const QUrl& base)
{
    if (!stored.isValid() || stored.scheme() != base.scheme())
        return std::nullopt;
    if (!isLoopbackHost(stored.host()) && stored.host() != base.host())
        return std::nullopt;
    const QString path = stored.path(QUrl::FullyEncoded);
    if (!path.startsWith(filesPrefix) || path.size() == filesPrefix.size())
        return std::nullopt;
    return QUrl::fromPercentEncoding(path.mid(filesPrefix.size()).toUtf8());
}

QCoro::Task<int> StoredFileAddresses::refresh(cloud::Documents& documents, cloud::EmbeddedFiles& files,
                                              QUrl base) const
{
    if (rememberedBase == base)
        co_return 0;
    int rewritten = 0;
    const cloud::CollectionReference chats = documents.collection(QStringLiteral("group_chats"));
    const cloud::QuerySnapshot chatList = co_await chats.get();
    for (const cloud::DocumentSnapshot& chat : chatList.docs) {
        const cloud::CollectionReference messages = chats.doc(chat.id).collection(QStringLiteral("messages"));
        const cloud::QuerySnapshot messageList = co_await messages.get();
        for (const cloud::DocumentSnapshot& message : messageList.docs) {
            cloud::ValueMap attachment = message.data.value(QStringLiteral("attachment")).toMap();
            // Read leniently: addresses were once stored decoded, with spaces in file names.
            const QUrl stored(attachment.value(QStringLiteral("url")).toString());
            const std::optional<QString> objectPath = ownObjectPath(stored, base);
            if (!objectPath || !files.read(*objectPath))
                continue;
            const QUrl current = co_await files.downloadUrl(*objectPath);
            if (current == stored)
                continue;
            attachment.insert(QStringLiteral("url"), current.toString(QUrl::FullyEncoded));
            cloud::ValueMap change;
            change.insert(QStringLiteral("attachment"), attachment);
            co_await messages.doc(message.id).update(change);
            ++rewritten;
        }
    }
    remember(base);
    co_return rewritten;
}

}  // namespace localservice
