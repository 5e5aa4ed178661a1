#include "platform/cloud/cloud_app.h"

#include "platform/system/settings.h"

#include <QDir>
#include <stdexcept>

namespace cloud {

namespace {

std::unique_ptr<CloudApp> defaultApp;
const QString embeddedBackend = QStringLiteral("embedded");

}  // namespace

CloudOptions CloudOptions::fromSettings(const platform::Settings& settings)
{
    CloudOptions options;
    options.backend = settings.string(QStringLiteral("cloudBackend"));
    options.apiKey = settings.string(QStringLiteral("cloudApiKey"));
    options.appId = settings.string(QStringLiteral("cloudAppId"));
    options.messagingSenderId = settings.string(QStringLiteral("cloudMessagingSenderId"));
    options.projectId = settings.string(QStringLiteral("cloudProjectId"));
    options.authDomain = settings.string(QStringLiteral("cloudAuthDomain"));
    options.storageBucket = settings.string(QStringLiteral("cloudStorageBucket"));
    options.measurementId = settings.string(QStringLiteral("cloudMeasurementId"));
    options.dataFolder = settings.dataDir();
    return options;
}

CloudApp::CloudApp(CloudOptions options)
    : settings(std::move(options))
{
}

CloudApp::~CloudApp() = default;

QCoro::Task<std::unique_ptr<CloudApp>> CloudApp::open(CloudOptions options, EmbeddedIdentity::Options identityOptions)
{
    if (options.backend != embeddedBackend)
        throw CloudError(CloudError::Kind::InvalidArgument,
                         QStringLiteral("The cloud backend \"%1\" is not available in this build; use \"embedded\".")
                             .arg(options.backend));
    const QString folder = QDir::toNativeSeparators(QDir(options.dataFolder).absolutePath());
    std::unique_ptr<CloudApp> app(new CloudApp(std::move(options)));
    try {
        app->documentStore = EmbeddedDocuments::open(app->settings.dataFolder);
        app->fileStore = std::make_unique<EmbeddedFiles>(app->settings.dataFolder);
        app->identityService = co_await EmbeddedIdentity::open(app->settings.dataFolder, identityOptions);
    } catch (const CloudError& error) {
        throw CloudError(error.kind(), QStringLiteral("Cannot open the data folder %1: %2. Close any other Mivora "
                                                      "using it, or move the folder away to start afresh.")
                                           .arg(folder, error.message()));
    }
    co_return app;
}

QCoro::Task<CloudApp*> CloudApp::initializeDefault(CloudOptions options)
{
    if (!defaultApp)
        defaultApp = co_await open(std::move(options));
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
    return defaultApp != nullptr;
}

Identity& CloudApp::identity() const
{
    return *identityService;
}

Documents& CloudApp::documents() const
{
    return *documentStore;
}

Files& CloudApp::files() const
{
    return *fileStore;
}

}  // namespace cloud
