#pragma once

#include <QCoro/QCoroTask>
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
// addresses of its own files up to date once, at its start.
class StoredFileAddresses {
public:
    explicit StoredFileAddresses(const QString& dataFolder);

    // The port the folder was last served at on `host`, if any.
    std::optional<quint16> previousPort(const QString& host) const;
    // Rewrites every stored attachment address that names one of this store's files (its
    // path is /files/<object path>, its host a loopback one or the base's, and the object
    // exists) to the address `files` gives now, unless the folder was last served at
    // `base` already. Then remembers `base`. Gives the number of messages rewritten. Each
    // message is rewritten by a write of its own and `base` is remembered only after the
    // last, so a start that ends anywhere on the way (killed, or a write refused) leaves
    // each message as it was or up to date, and the next start goes on with the rest.
    QCoro::Task<int> refresh(cloud::Documents& documents, cloud::EmbeddedFiles& files, QUrl base) const;
    // Remembers `base` without looking at stored messages (the folder's own first start).
    void remember(const QUrl& base) const;

    // The object path that `stored` addresses in the store served at `base`, if it is one
    // of the store's own download addresses.
    static std::optional<QString> ownObjectPath(const QUrl& stored, const QUrl& base);

private:
    QString recordPath;
    // The base the folder was served at when this was made.
    QUrl rememberedBase;
};

}  // namespace localservice
