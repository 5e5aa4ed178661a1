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
std::unique_ptr<cloud::DocumentsServer> serveDocumentsWherePossibleAsBefore(const cloud::DocumentsWire& wire,
                                                                            cloud::CloudApp& app,
                                                                            cloud::DocumentsServerOptions options,
                                                                            const QString& host)
{
    const QString record = QDir(app.options().dataFolder).filePath(QStringLiteral("localservice/documents-address"));
    const std::optional<QString> previous = readFolderRecord(record);
    if (previous && previous->section(u':', 0, -2) == host) {
        options.listenAddress = *previous;
        try {
            return wire.serve(*app.embeddedDocuments(), options);
        } catch (const std::runtime_error&) {
            qInfo("%s is taken now; the document service takes another port", qPrintable(*previous));
        }
    }
    options.listenAddress = host + QStringLiteral(":0");
    std::unique_ptr<cloud::DocumentsServer> server = wire.serve(*app.embeddedDocuments(), options);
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

// What the first step of serving a folder leaves to the second.
struct Serving {
    QPointer<LocalService> service;
    QString host;
    QUrl base;
    StoredFileAddresses fileAddresses;
    std::optional<DemoSeed> seed;
    bool seeded = false;
};

// The service's HTTP API with its room hub on the folder's address, and the demo data on
// the folder's first start: all that this program's own screens need of the service.
QCoro::Task<Serving> startServing(cloud::CloudApp& app, QHostAddress address, quint16 port)
{
    // The seed is read only for a folder that has none yet; later starts need nothing of it.
    std::optional<DemoSeed> seed;
    if (!demoSeeded(app))
        seed = DemoSeed::load();
    QPointer<LocalService> service = new LocalService(app, QCoreApplication::instance());
    const StoredFileAddresses fileAddresses(app.options().dataFolder);
    const QUrl base = listenWherePossibleAsBefore(*service, address, port, fileAddresses);
    attachRoomHub(*service);
    bool seeded = false;
    if (seed)
        seeded = co_await seedOnce(app, *seed);
    if (seeded)
        fileAddresses.remember(base);
    if (!service)
        throw std::runtime_error("the local service was closed while it started");
    co_return Serving{service, hostText(address), base, fileAddresses, std::move(seed), seeded};
}

// What other programs need: the document service beside the HTTP API (once the wire's
// module has loaded, which the thread does not wait for), then the service's address
// written into the folder; then the stored attachment addresses are brought to the
// service's port in the background.
QCoro::Task<void> announce(cloud::CloudApp& app, Serving serving)
{
    const cloud::DocumentsWire* wire = co_await cloud::loadedDocumentsWire();
    if (!serving.service)
        co_return;  // closed meanwhile: there is nothing left to announce
    cloud::DocumentsServerOptions documents;
    documents.projectId = app.options().projectId;
    cloud::EmbeddedIdentity* identity = app.embeddedIdentity();
    documents.verifyToken = [identity](const QString& token) { return identity->verifiedIdToken(token); };
    documents.rules = serving.service->accessRules();
    serving.service->setDocumentsServer(serveDocumentsWherePossibleAsBefore(*wire, app, documents, serving.host));
    serving.service->announce();
    if (!serving.seeded) {
        QCoro::Task<void> refreshing = refreshFileAddresses(app, serving.fileAddresses, serving.base, serving.service);
        Q_UNUSED(refreshing);
    }
    qInfo("Mivora local service at %s, data in %s", qPrintable(serving.base.toString()),
          qPrintable(QDir::toNativeSeparators(app.options().dataFolder)));
    if (serving.seeded)
        printDemoAccounts(*serving.seed);
}

// The program's own screens use the service meanwhile; should it not come to serve other
// programs, this one goes on alone, and a second program on the folder cannot join it.
QCoro::Task<void> announceInBackground(cloud::CloudApp& app, Serving serving)
{
    try {
        co_await announce(app, std::move(serving));
    } catch (const std::exception& error) {
        qWarning("The local service serves this program only (%s): other programs cannot join its data folder",
                 error.what());
    } catch (...) {
        qWarning("The local service serves this program only: other programs cannot join its data folder");
    }
}

}  // namespace

QCoro::Task<LocalService*> serveDataFolder(cloud::CloudApp& app, QHostAddress address, quint16 port)
{
    Serving serving = co_await startServing(app, address, port);
    const QPointer<LocalService> service = serving.service;
    co_await announce(app, std::move(serving));
    if (!service)
        throw std::runtime_error("the local service was closed while it started");
    co_return service.data();
}

QCoro::Task<LocalService*> startEmbeddedDefault(cloud::CloudApp& app)
{
    Serving serving = co_await startServing(app, QHostAddress(QHostAddress::LocalHost), configuredPort());
    const QPointer<LocalService> service = serving.service;
    platform::Settings::instance().set(QStringLiteral("siteOrigin"), serving.base.toString());
    announceInBackground(app, std::move(serving));
    co_return service.data();
}

}  // namespace localservice
