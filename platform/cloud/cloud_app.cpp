/*
 * Decides which identity, document and file services the program works on and hands them out
 * through one object. open() checks the options, then a network backend connects directly, a given
 * service origin is asked and joined, and otherwise the data folder's live service is joined or,
 * when there is none, the folder is opened in process. Joining is a network connection made after
 * the service's addresses have been put in the settings. A successful open fills either the
 * embedded set or the network set, and the accessors choose by what is present, with the guarded
 * wrappers first once applyAccessRules() has made them.
 */
#include "platform/cloud/cloud_app.h"

#include "platform/cloud/embedded/embedded_identity_session.h"
#include "platform/cloud/embedded/embedded_identity_tokens.h"
#include "platform/cloud/embedded/guarded_documents.h"
#include "platform/cloud/embedded/guarded_files.h"
#include "platform/cloud/documents_wire.h"
#include "platform/cloud/network/network_files.h"
#include "platform/cloud/network/network_identity.h"
#include "platform/system/settings.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <stdexcept>

namespace cloud {

namespace {

// Set by initializeDefault() alone, and stays empty when opening throws, so a later call can try
// again.
std::unique_ptr<CloudApp> defaultApp;
const QString embeddedBackend = QStringLiteral("embedded");
const QString networkBackend = QStringLiteral("network");
const QString cloudDocumentsAddress = QStringLiteral("firestore.googleapis.com:443");

// leveldb reports a database held by another process this way; one held in this very
// process reads "already held by process" and no other program will announce itself.
bool heldByAnotherProgram(const CloudError& error)
{
    return error.message().contains(QStringLiteral("LOCK"), Qt::CaseInsensitive)
           && !error.message().contains(QStringLiteral("already held by process"));
}

// Sessions of different servers or projects are remembered apart.
QString sessionName(const QString& server, const QString& project)
{
    // The newline keeps pairs apart that would otherwise join to the same text, as "ab" with "c"
    // and "a" with "bc" would. Hashing gives a short name of fixed length whatever characters the
    // address holds.
    return QStringLiteral("network-session-") + embedded::sha256Hex(server + QLatin1Char('\n') + project).left(16);
}

// The token a request to the service carries for the signed-in user; none signed out.
QCoro::Task<QString> currentIdToken(Identity* identity)
{
    const UserPtr user = identity->currentUser();
    if (!user)
        co_return QString();
    co_return co_await user->getIdToken(false);
}

}  // namespace

CloudOptions CloudOptions::fromSettings(const platform::Settings& settings)
{
    // joinWaitMs is not read from the settings and keeps its default of 15000.
    CloudOptions options;
    options.backend = settings.string(QStringLiteral("cloudBackend"));
    options.apiKey = settings.string(QStringLiteral("cloudApiKey"));
    options.appId = settings.string(QStringLiteral("cloudAppId"));
    options.messagingSenderId = settings.string(QStringLiteral("cloudMessagingSenderId"));
    options.projectId = settings.string(QStringLiteral("cloudProjectId"));
    options.authDomain = settings.string(QStringLiteral("cloudAuthDomain"));
    options.storageBucket = settings.string(QStringLiteral("cloudStorageBucket"));
    options.measurementId = settings.string(QStringLiteral("cloudMeasurementId"));
    options.identityEndpoint = QUrl(settings.string(QStringLiteral("cloudIdentityEndpoint")));
    options.documentsEndpoint = settings.string(QStringLiteral("cloudDocumentsEndpoint"));
    options.storageEndpoint = QUrl(settings.string(QStringLiteral("cloudStorageEndpoint")));
    options.serviceOrigin = QUrl(settings.string(QStringLiteral("siteOrigin")));
    options.dataFolder = settings.dataDir();
    options.signInProfile = settings.string(QStringLiteral("signInProfile"));
    return options;
}

CloudApp::CloudApp(CloudOptions options)
    : settings(std::move(options))
{
}

// Members go in reverse order of declaration, and that order matters: the network documents hold a
// token function with a bare pointer to the network identity, and the guarded services are built
// on the embedded ones, so both must go first.
CloudApp::~CloudApp() = default;

QCoro::Task<std::unique_ptr<CloudApp>> CloudApp::open(CloudOptions options, EmbeddedIdentity::Options identityOptions)
{
    if (options.backend != embeddedBackend && options.backend != networkBackend)
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("The cloud backend \"%1\" is unknown; use \"embedded\" or \"network\".")
                             .arg(options.backend));
    // The profile becomes part of a file name.
    static const QRegularExpression profileName(QStringLiteral("^[A-Za-z0-9_-]{0,32}$"));
    // An empty profile passes too. The check comes before any service is opened or any file name
    // is made from the profile.
    if (!profileName.match(options.signInProfile).hasMatch())
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("The sign-in profile \"%1\" (the setting signInProfile) may have only up to 32 "
                                        "letters, digits, \"-\" and \"_\".")
                             .arg(options.signInProfile));
    // Replaces whatever profile the caller put in identityOptions, and has to come before the next
    // statement moves the options away.
    identityOptions.signInProfile = options.signInProfile;
    std::unique_ptr<CloudApp> app(new CloudApp(std::move(options)));
    if (app->settings.backend == networkBackend) {
        co_await app->connectNetwork(identityOptions.useKeychain);
        co_return app;
    }
    if (!app->settings.serviceOrigin.isEmpty()) {
        const std::optional<ServiceAddress> service = co_await askService(app->settings.serviceOrigin);
        if (!service)
            throw CloudError(CloudError::Kind::Database,
                             QStringLiteral("No Mivora service answers at %1 (the setting siteOrigin). Start it, or "
                                            "leave siteOrigin empty to use this computer's data folder.")
                                 .arg(app->settings.serviceOrigin.toString()));
        // Reached by the address given: its other services are on the same host.
        ServiceAddress reached = *service;
        // The port comes from the service's own answer and the host from the origin. With an
        // origin on host tutor-pc and a reported grpc of localhost:9090, the documents are reached
        // at tutor-pc:9090.
        reached.http = app->settings.serviceOrigin;
        // (gRPC names an IPv6 host in brackets, as a URL does; QUrl::host() leaves them off.)
        const QString host = app->settings.serviceOrigin.host();
        const QString grpcHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        reached.grpc = grpcHost + QLatin1Char(':') + reached.grpc.section(QLatin1Char(':'), -1);
        co_await app->joinService(reached, identityOptions.useKeychain);
        co_return app;
    }
    // Asked before the folder is opened, so a folder that is already being served is joined
    // without trying for its database at all.
    std::optional<ServiceAddress> service = co_await liveServiceOf(app->settings.dataFolder);
    if (!service) {
        std::optional<CloudError> failure;
        try {
            co_await app->openEmbedded(identityOptions);
            co_return app;
        } catch (const CloudError& error) {
            if (!heldByAnotherProgram(error))
                throw;
            // Kept for after the handler, since C++ allows no co_await inside a catch block and
            // the wait below needs one. It is also the error thrown if no service shows up in
            // time.
            failure = error;
        }
        // The program holding the folder may still be starting: give it time to say
        // where it serves.
        QElapsedTimer waited;
        waited.start();
        // Looks again every 250 ms, about 60 times in the default 15000 ms. The time is checked
        // before each pause, so the last round may end a little past the limit. A wait of 0 skips
        // the loop and the saved error is thrown at once.
        while (!service && waited.elapsed() < app->settings.joinWaitMs) {
            QTimer pause;
            pause.start(250);
            co_await pause;
            service = co_await liveServiceOf(app->settings.dataFolder);
        }
        if (!service)
            throw *failure;
    }
    co_await app->joinService(*service, identityOptions.useKeychain);
    co_return app;
}

QCoro::Task<void> CloudApp::openEmbedded(EmbeddedIdentity::Options identityOptions)
{
    const QString folder = QDir::toNativeSeparators(QDir(settings.dataFolder).absolutePath());
    try {
        embedded.documents = EmbeddedDocuments::open(settings.dataFolder);
        embedded.files = std::make_unique<EmbeddedFiles>(settings.dataFolder);
        embedded.identity = co_await EmbeddedIdentity::open(settings.dataFolder, identityOptions);
    } catch (const CloudError& error) {
        // Lets go of whatever had opened before the failure. The accessors and open()'s fallback
        // to joining both count on the embedded set being whole or empty.
        embedded = {};
        // The kind and the inner message are carried over because heldByAnotherProgram() looks for
        // the database's own wording in this error to decide between waiting and giving up.
        throw CloudError(error.kind(), QStringLiteral("Cannot open the data folder %1: %2. Close any other Mivora "
                                                      "using it, or move the folder away to start afresh.")
                                           .arg(folder, error.message()));
    }
}

QCoro::Task<void> CloudApp::joinService(ServiceAddress address, bool useKeychain)
{
    qInfo("Joining the Mivora service at %s.", qPrintable(address.http.toString()));
    // Overrides the configured project and endpoints with the service's own; the API key, bucket
    // and sign-in profile stay as configured.
    settings.projectId = address.projectId;
    settings.identityEndpoint = address.http;
    settings.storageEndpoint = address.http;
    settings.documentsEndpoint = address.grpc;
    // Must be set before connectNetwork(), which reads it to decide whether the documents client
    // may follow the service to a new port.
    joined = address;
    co_await connectNetwork(useKeychain);
}

QCoro::Task<void> CloudApp::connectNetwork(bool useKeychain)
{
    // The cloud's own identity service has an empty endpoint, so a fixed word stands for it in the
    // session name.
    const QString identityServer =
        settings.identityEndpoint.isEmpty() ? QStringLiteral("identitytoolkit") : settings.identityEndpoint.toString();
    // Server, API key, project and profile all go into the name, so a change in one of them leads
    // to a different remembered sign-in. The same name serves for the session file and the
    // keychain entry.
    const QString session = embedded::profiledName(
        sessionName(identityServer + QLatin1Char('\n') + settings.apiKey, settings.projectId), settings.signInProfile);
    NetworkIdentity::Options identityOptions;
    identityOptions.endpoint = {settings.identityEndpoint, settings.apiKey};
    identityOptions.sessionFile = QDir(settings.dataFolder).filePath(session + QStringLiteral(".json"));
    identityOptions.keychainKey = session;
    identityOptions.useKeychain = useKeychain;
    // Opened first, as the documents client takes its tokens from this identity and the file store
    // is built on it.
    networkIdentity = co_await NetworkIdentity::open(identityOptions);

    DocumentsClientOptions documentOptions;
    documentOptions.address = settings.documentsEndpoint.isEmpty() ? cloudDocumentsAddress : settings.documentsEndpoint;
    documentOptions.projectId = settings.projectId;
    // On for the cloud's default address and off for a named endpoint, which includes a joined
    // local service.
    documentOptions.secure = settings.documentsEndpoint.isEmpty();
    // The user is looked up each time the function is called, so signing in or out later takes
    // effect without a new connection. The bare pointer requires the identity to outlive the
    // documents client.
    documentOptions.idToken = [identity = networkIdentity.get()] { return currentIdToken(identity); };
    // Applies to a service found through the data folder. One reached by a given origin has no
    // such record here to follow, so its address stays fixed.
    if (joined && settings.serviceOrigin.isEmpty()) {
        // The folder's service, started again, may find its document port of last time
        // taken; it then says in the folder where it serves. Its other services stay on
        // their address or are not followed. What the folder says is followed only once the
        // service proves it wrote it: after a crash, anyone may answer at the old address.
        documentOptions.relocate = [folder = settings.dataFolder, http = joined->http] {
            return provenDocumentsAddress(folder, http);
        };
    }
    networkDocuments = documentsWire().connect(documentOptions);

    // The project's default bucket unless another is named.
    const QString bucket =
        settings.storageBucket.isEmpty() ? settings.projectId + QStringLiteral(".appspot.com") : settings.storageBucket;
    // For a project named demo with no bucket set, the bucket is demo.appspot.com.
    networkFiles = std::make_unique<NetworkFiles>(network::StorageEndpoint{settings.storageEndpoint, bucket},
                                                  *networkIdentity);
}

QCoro::Task<CloudApp*> CloudApp::initializeDefault(CloudOptions options)
{
    if (!defaultApp) {
        // Options given to a call after the app exists are ignored.
        defaultApp = co_await open(std::move(options));
        // This changes the program's settings, not the app's own copy, whose serviceOrigin stays
        // as it was when the app was opened.
        if (defaultApp->joined)
            platform::Settings::instance().set(QStringLiteral("siteOrigin"), defaultApp->joined->http.toString());
    }
    co_return defaultApp.get();
}

CloudApp& CloudApp::instance()
{
    if (!defaultApp)
        throw std::logic_error("CloudApp::initializeDefault() must be called before use.");
    return *defaultApp;
}

bool CloudApp::hasInstance()
{
    // Still false while initializeDefault() is waiting for open(), as the app is stored when that
    // has finished.
    return defaultApp != nullptr;
}

void CloudApp::applyAccessRules(std::shared_ptr<AccessRules> rules)
{
    if (!embedded.documents)
        throw std::logic_error("Access rules apply to the embedded services only.");
    // Both wrappers share one set of rules and take the embedded identity to tell who is asking.
    // References obtained from documents() or files() before this call still lead to the unchecked
    // stores, so the rules have to be applied before those are handed out.
    guarded.documents = std::make_unique<GuardedDocuments>(*embedded.documents, rules, *embedded.identity);
    guarded.files = std::make_unique<GuardedFiles>(*embedded.files, rules, *embedded.identity);
}

Identity& CloudApp::identity() const
{
    // The identity has no guarded form, so applying access rules changes nothing here.
    return embedded.identity ? static_cast<Identity&>(*embedded.identity) : *networkIdentity;
}

Documents& CloudApp::documents() const
{
    // Checked first because the embedded store is still present beneath the guard and would
    // otherwise be returned without the rules.
    if (guarded.documents)
        return *guarded.documents;
    return embedded.documents ? static_cast<Documents&>(*embedded.documents) : *networkDocuments;
}

Files& CloudApp::files() const
{
    if (guarded.files)
        return *guarded.files;
    return embedded.files ? static_cast<Files&>(*embedded.files) : *networkFiles;
}

}  // namespace cloud
