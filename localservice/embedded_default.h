#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>

namespace cloud {
class CloudApp;
}

namespace localservice {

class LocalService;

// Serves the app's data folder for other programs: the local service on `address:port`
// (port 0: chosen by the system) with its room hub, the document database's gRPC server
// on the same address, the demo data on the first start of the folder, and the service's
// address written into the folder (removed again when the service ends) so that later
// programs on the folder connect to it. The service belongs to the application object.
// Fails with std::runtime_error (or SeedError) when it cannot start.
QCoro::Task<LocalService*> serveDataFolder(cloud::CloudApp& app, QHostAddress address, quint16 port);

// The embedded default of a program that owns its data folder: serves it on 127.0.0.1 at
// the "localServicePort" setting and makes the service's address the site origin.
QCoro::Task<LocalService*> startEmbeddedDefault(cloud::CloudApp& app);

}  // namespace localservice
