#pragma once

#include "platform/cloud/access_rules.h"
#include "platform/cloud/documents.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_files.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/cloud/files.h"
#include "platform/cloud/identity.h"
#include "platform/cloud/network/service_address.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace platform {
class Settings;
}

namespace cloud {

// The options of a cloud app: which backend, the cloud project's options, where its
// services answer, and the folder the program keeps its data in.
struct CloudOptions {
    // "embedded": this data folder's own services, or those of the program that already
    // serves it; "network": a cloud project (or any server of its APIs) over the network.
    QString backend;
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    QString dataFolder;
    // Whose remembered sign-in this program keeps, so that programs on one data folder
    // (a tutor's and a student's, side by side) each stay signed in as their own user:
    // up to 32 letters, digits, "-" and "_"; empty for the folder's usual one.
    QString signInProfile;
    // With "embedded": a running local service to join instead of the data folder's own.
    QUrl serviceOrigin;
    // With "network": origins of servers of the identity and file store REST APIs, and
    // host:port of the document database; empty for the cloud's own addresses.
    QUrl identityEndpoint;
    QString documentsEndpoint;
    QUrl storageEndpoint;
    // How long a program that finds the folder's database held by another one waits for
    // that one to say where it serves (it may be starting at the same moment).
    int joinWaitMs = 15000;

    // From the settings "cloudBackend", "cloudApiKey" ..., "siteOrigin", and the data folder.
    static CloudOptions fromSettings(const platform::Settings& settings);
};

// One cloud app: the identity, document and file services that repositories use. Over
// the embedded engine when this program owns its data folder; over the services' wire
// protocols when another program serves the folder, when a service address is given, or
// for a cloud project.
class CloudApp {
public:
    // Throws CloudError naming the data folder when the services cannot be opened (a
    // damaged database, or one held by a program that does not answer), naming the
    // address when a given service does not answer, or for an unknown backend.
    static QCoro::Task<std::unique_ptr<CloudApp>> open(CloudOptions options,
                                                        EmbeddedIdentity::Options identityOptions = {});

    // Opens the default app once (start-up awaits it); later calls give the same app.
    // When it joins a local service, the service's address becomes the site origin.
    static QCoro::Task<CloudApp*> initializeDefault(CloudOptions options);
    // The default app; throws std::logic_error before initializeDefault has finished.
    static CloudApp& instance();
    static bool hasInstance();

    ~CloudApp();

    const CloudOptions& options() const { return settings; }
    Identity& identity() const;
    Documents& documents() const;
    Files& files() const;

    // From now on the program's own documents and files, reached in process, are checked by
    // the rules as another program's requests are; the embedded services below stay
    // unchecked for the service's own use. Only for an app on the embedded services.
    void applyAccessRules(std::shared_ptr<AccessRules> rules);

    // The embedded services themselves, for the local service that stands in for the
    // tutoring service's server side (its seeding, maintenance and endpoints, which the
    // access rules do not bind); null when the app goes over the network.
    EmbeddedIdentity* embeddedIdentity() const { return embedded.identity.get(); }
    EmbeddedDocuments* embeddedDocuments() const { return embedded.documents.get(); }
    EmbeddedFiles* embeddedFiles() const { return embedded.files.get(); }
    // The local service this app is a client of; none otherwise.
    const std::optional<ServiceAddress>& joinedService() const { return joined; }

private:
    explicit CloudApp(CloudOptions options);

    QCoro::Task<void> openEmbedded(EmbeddedIdentity::Options identityOptions);
    QCoro::Task<void> joinService(ServiceAddress address, bool useKeychain);
    QCoro::Task<void> connectNetwork(bool useKeychain);

    CloudOptions settings;
    struct {
        std::unique_ptr<EmbeddedIdentity> identity;
        std::unique_ptr<EmbeddedDocuments> documents;
        std::unique_ptr<EmbeddedFiles> files;
    } embedded;
    // The embedded services behind the access rules, once they apply.
    struct {
        std::unique_ptr<Documents> documents;
        std::unique_ptr<Files> files;
    } guarded;
    std::unique_ptr<Identity> networkIdentity;
    std::unique_ptr<Documents> networkDocuments;
    std::unique_ptr<Files> networkFiles;
    std::optional<ServiceAddress> joined;
};

}  // namespace cloud
