#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace cloud {
class Documents;
class EmbeddedFiles;
}  // namespace cloud

namespace localservice {

// Chat messages keep the download address of their attachment, and the embedded file
// store's addresses carry the local service's port and a download token. Both can change
// under stored messages: the port is chosen anew when the remembered one is taken, and
// messages stored before addresses had tokens have none (a folder of that age has no base
// remembered either). So the service remembers the base it last served the data folder
// at, asks for the same port again, and when the base has changed brings the stored
// addresses of its own files up to date once, in the background after its start. Until
// then a stored address may name a port another program holds now: whoever opens one asks
// the file store for the object's address first (cloud::Files::openableUrl).
class StoredFileAddresses {
public:
    explicit StoredFileAddresses(const QString& dataFolder);

    // The port the folder was last served at on `host`, if any.
    std::optional<quint16> previousPort(const QString& host) const;
    // Rewrites every stored attachment address that names one of this store's files
    // (cloud::servedObjectPath, and the object exists) to the address `files` gives now,
    // unless the folder was last served at `base` already and no rewrite is under way. Then
    // remembers `base`. Gives the number of messages rewritten. A rewrite under way is
    // recorded before its first write, each message is rewritten by a write of its own, and
    // `base` is remembered (and the record removed) only after the last: a run that ends
    // anywhere on the way (killed, or a write refused) leaves each message as it was or up
    // to date, and the next start goes on with the rest, whichever port it gets. The event
    // loop turns before it reads the chats and before each chat, so the program stays
    // responsive while it works; once `owner` (when given) is gone, at such a turn or while
    // waiting for one, it stops there as an interrupted run.
    QCoro::Task<int> refresh(cloud::Documents& documents, cloud::EmbeddedFiles& files, QUrl base,
                             const QObject* owner = nullptr) const;
    // Remembers `base` without looking at stored messages (the folder's own first start).
    void remember(const QUrl& base) const;

private:
    QString recordPath;
    // Present while a rewrite has begun and not ended.
    QString rewriteRecordPath;
    // The base the folder was served at when this was made.
    QUrl rememberedBase;
};

}  // namespace localservice
