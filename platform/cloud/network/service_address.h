#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace cloud {

// Where the local service of a data folder answers. Its owner, the first program on the
// folder (or mivora-service), writes it to <data folder>/service.json; a later program on
// the same folder reads it, checks that the service is alive, and connects as a client
// instead of opening the folder's database (which only one process may hold).
struct ServiceAddress {
    // The service's HTTP origin: its API, identity and file store, room hub.
    QUrl http;
    // host:port of its document database (gRPC).
    QString grpc;
    QString projectId;
    qint64 pid = 0;
    // Random per run: tells this service from a later one that took the same port.
    QString instance;
    // Random per run, kept only in the folder and never served: what the service proves it
    // holds (service_proof.h). Empty when the address was not read from the folder.
    QString secret;

    // What the service tells anyone who asks: everything but the secret.
    QJsonObject toJson() const;
    static std::optional<ServiceAddress> fromJson(const QJsonObject& json);
    // The service's answer to a program that asks with `challenge`.
    QJsonObject answer(const QString& challenge) const;

    static QString filePath(const QString& dataFolder);
    // None when the file is missing or unreadable.
    static std::optional<ServiceAddress> read(const QString& dataFolder);
    // Owner-only, replaced atomically. Throws std::runtime_error when it cannot be written.
    void write(const QString& dataFolder) const;
    // Removes the file if it still names this run (a later owner may have replaced it).
    void removeFrom(const QString& dataFolder) const;
};

// The path where a service tells who it is.
inline constexpr auto serviceInfoPath = "/__/mivora/service";

// Asks the service at `origin` who it is; none when nothing (or something else) answers.
QCoro::Task<std::optional<ServiceAddress>> askService(QUrl origin);
// The address written in the folder when the service it names is alive and proves it is
// the one that wrote it; else none.
QCoro::Task<std::optional<ServiceAddress>> liveServiceOf(QString dataFolder);
// Where the folder's service, still answering at `http`, serves its documents now: its
// document port may have moved when it started again. Empty unless the service answering
// there proves it is the one that wrote the folder's address.
QCoro::Task<QString> provenDocumentsAddress(QString dataFolder, QUrl http);

}  // namespace cloud
