#pragma once

#include <QCoro/QCoroTask>

namespace cloud {
class CloudApp;
}

namespace localservice {

class LocalService;

// Starts the local service for the embedded default: listens on 127.0.0.1 at the
// "localServicePort" setting (0: chosen by the system), gives the file store its download
// base, seeds the demo data on the first start of the data folder, sets "siteOrigin" to
// the service's address and prints the demo accounts. The service belongs to the
// application object. Fails with std::runtime_error (or SeedError) when it cannot start.
QCoro::Task<LocalService*> startEmbeddedDefault(cloud::CloudApp& app);

}  // namespace localservice
