#include "localservice/embedded_default.h"

#include "localservice/demo_seed.h"
#include "localservice/folder_record.h"
#include "localservice/local_service.h"
#include "localservice/room_hub.h"
#include "localservice/stored_file_addresses.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/documents_wire.h"
#include "platform/system/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <optional>

namespace localservice {

namespace {

quint16 configuredPort()
{
    const double port = platform::Settings::instance().value(QStringLiteral("localServicePort")).toDouble(-1);
    if (port < 0 || port > 65535 || port != qint64(port))
        throw std::runtime_error("the setting localServicePort must be a port number from 0 to 65535");
    return quint16(port);
}

QString hostText(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                               : address.toString();
}

// The accounts are printed once, when they are made: later starts may have changed their
// passwords, and a console that repeats them on every start shows stale secrets.
void printDemoAccounts(const DemoSeed& seed)
{
    qInfo("Demo accounts (as seeded):");
    for (const DemoAccount& account : seed.accounts())
        qInfo("  %-8s %-22s password: %s", qPrintable(account.role), qPrintable(account.email),
              qPrintable(account.password));
}

// Asks for the port the folder was served at last time when none is given, so that the
// addresses stored with chat attachments keep working from one start to the next.
QUrl listenWherePossibleAsBefore(LocalService& service, const QHostAddress& address, quint16 port,
                                 const StoredFileAddresses& fileAddresses)
{
    if (port == 0) {
        if (const std::optional<quint16> previous = fileAddresses.previousPort(address.toString())) {
            try {
                return service.listen(address, *previous);
            } catch (const std::runtime_error&) {
                qInfo("Port %u is taken now; the local service takes another", unsigned(*previous));
            }
        }
    }
    return service.listen(address, port);
}

// Asks for the document service's address of the folder's last start, so that programs
// that joined the folder's service find it again where they left it when it comes back.
std::unique_ptr<cloud::DocumentsServer> serveDocumentsWherePossibleAsBefore(cloud::CloudApp& app,
                                                                            cloud::DocumentsServerOptions options,
                                                                            const QString& host)
{
    const QString record = QDir(app.options().dataFolder).filePath(QStringLiteral("localservice/documents-address"));
    const std::optional<QString> previous = readFolderRecord(record);
    if (previous && previous->section(u':', 0, -2) == host) {
        options.listenAddress = *previous;
        try {
            return cloud::documentsWire().serve(*app.embeddedDocuments(), options);
        } catch (const std::runtime_error&) {
            qInfo("%s is taken now; the document service takes another port", qPrintable(*previous));
        }
    }
    options.listenAddress = host + QStringLiteral(":0");
    std::unique_ptr<cloud::DocumentsServer> server = cloud::documentsWire().serve(*app.embeddedDocuments(), options);
    writeFolderRecord(record, server->address());
    return server;
}

// Runs after the service is announced, in the background, and ends with the service. A
// folder whose stored addresses cannot all be brought up to date (a damaged message, a full
// disk) is still served: every attachment opens at the address the file store gives it
// (cloud::Files::openableUrl), and the next start goes on with the rest.
QCoro::Task<void> refreshFileAddresses(cloud::CloudApp& app, StoredFileAddresses fileAddresses, QUrl base,
                                       QPointer<LocalService> service)
{
    try {
        const int rewritten =
            co_await fileAddresses.refresh(*app.embeddedDocuments(), *app.embeddedFiles(), base, service.data());
        if (rewritten > 0)
            qInfo("Brought %d stored attachment addresses up to date", rewritten);
    } catch (const std::exception& error) {
        qWarning("Stored attachment addresses are not all up to date (%s); the next start goes on with them",
                 error.what());
    } catch (...) {
        qWarning("Stored attachment addresses are not all up to date; the next start goes on with them");
    }
}

}  // namespace

QCoro::Task<LocalService*> serveDataFolder(cloud::CloudApp& app, QHostAddress address, quint16 port)
{
    // The seed is read only for a folder that has none yet; later starts need nothing of it.
    std::optional<DemoSeed> seed;
    if (!demoSeeded(app))
        seed = DemoSeed::load();
    QPointer<LocalService> service = new LocalService(app, QCoreApplication::instance());
    const StoredFileAddresses fileAddresses(app.options().dataFolder);
    const QUrl base = listenWherePossibleAsBefore(*service, address, port, fileAddresses);
    attachRoomHub(*service);
    cloud::DocumentsServerOptions documents;
    documents.projectId = app.options().projectId;
    cloud::EmbeddedIdentity* identity = app.embeddedIdentity();
    documents.verifyToken = [identity](const QString& token) { return identity->verifiedIdToken(token); };
    documents.rules = service->accessRules();
    service->setDocumentsServer(serveDocumentsWherePossibleAsBefore(app, documents, hostText(address)));

    bool seeded = false;
    if (seed)
        seeded = co_await seedOnce(app, *seed);
    if (seeded)
        fileAddresses.remember(base);
    if (!service)
        throw std::runtime_error("the local service was closed while it started");
    service->announce();
    if (!seeded)
        refreshFileAddresses(app, fileAddresses, base, service);
    qInfo("Mivora local service at %s, data in %s", qPrintable(base.toString()),
          qPrintable(QDir::toNativeSeparators(app.options().dataFolder)));
    if (seeded)
        printDemoAccounts(*seed);
    co_return service.data();
}

QCoro::Task<LocalService*> startEmbeddedDefault(cloud::CloudApp& app)
{
    LocalService* service = co_await serveDataFolder(app, QHostAddress(QHostAddress::LocalHost), configuredPort());
    platform::Settings::instance().set(QStringLiteral("siteOrigin"), service->baseUrl().toString());
    co_return service;
}

}  // namespace localservice
