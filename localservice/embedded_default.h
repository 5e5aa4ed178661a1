#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>

namespace cloud {
class CloudApp;
}

namespace localservice {

class LocalService;

// Serves the app's data folder for other programs: the local service on `address:port`
// (port 0: the port of the folder's last start when it is free, else one the system
// chooses) with its room hub, the document database's gRPC server on the same address
// (again on its port of last time when free, so that programs that joined the folder's
// service find it again when it comes back), the demo data on the first start of the
// folder, and the service's address written into the folder (removed again when the
// service ends) so that later programs on the folder connect to it. The service belongs to the application object.
// Fails with std::runtime_error (or SeedError) when it cannot start.
QCoro::Task<LocalService*> serveDataFolder(cloud::CloudApp& app, QHostAddress address, quint16 port);

// The embedded default of a program that owns its data folder: serves it on 127.0.0.1 at
// the "localServicePort" setting and makes the service's address the site origin. Ends as
// soon as the HTTP API answers (all the program's own screens need); the document service
// and the address written into the folder follow without holding up the start, once the
// wire's module has loaded (at once where it is linked in). Should they fail, the program
// goes on serving only itself, and says so in its log.
QCoro::Task<LocalService*> startEmbeddedDefault(cloud::CloudApp& app);

}  // namespace localservice
