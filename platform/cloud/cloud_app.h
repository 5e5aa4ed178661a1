#pragma once

#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/files.h"
#include "platform/cloud/identity.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace platform {
class Settings;
}

namespace cloud {

// The options of a cloud app: which backend, the cloud project's options, and for the
// embedded default the folder it keeps everything in.
struct CloudOptions {
    QString backend;
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    QString dataFolder;

    // From the settings "cloudBackend", "cloudApiKey" ... and the data folder.
    static CloudOptions fromSettings(const platform::Settings& settings);
};

// One cloud app: the identity, document and file services that repositories use.
// The backend "embedded" opens the embedded services in the data folder; the real
// cloud's adapters plug in here later.
class CloudApp {
public:
    // Throws CloudError naming the data folder when the services cannot be opened (a
    // damaged or locked database), or for an unknown backend.
    static QCoro::Task<std::unique_ptr<CloudApp>> open(CloudOptions options,
                                                        EmbeddedIdentity::Options identityOptions = {});

    // Opens the default app once (start-up awaits it); later calls give the same app.
    static QCoro::Task<CloudApp*> initializeDefault(CloudOptions options);
    // The default app; throws std::logic_error before initializeDefault has finished.
    static CloudApp& instance();
    static bool hasInstance();

    ~CloudApp();

    const CloudOptions& options() const { return settings; }
    Identity& identity() const;
    Documents& documents() const;
    Files& files() const;

    // The embedded services themselves, for the local service that stands in for the
    // tutoring service's server side; null with another backend.
    EmbeddedIdentity* embeddedIdentity() const { return identityService.get(); }
    EmbeddedDocuments* embeddedDocuments() const { return documentStore.get(); }
    EmbeddedFiles* embeddedFiles() const { return fileStore.get(); }

private:
    explicit CloudApp(CloudOptions options);

    CloudOptions settings;
    std::unique_ptr<EmbeddedIdentity> identityService;
    std::unique_ptr<EmbeddedDocuments> documentStore;
    std::unique_ptr<EmbeddedFiles> fileStore;
};

}  // namespace cloud
