#include "app/main.h"

#include "app/api/api_client.h"
#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_repository.h"
#include "app/chats/chats_controller.h"
#include "app/chats/chats_repository.h"
#include "app/common/dropped_failures.h"
#include "app/desktop_app.h"
#include "app/first_frame.h"
#include "app/groups/groups_controller.h"
#include "app/groups/groups_repository.h"
#include "app/groups/timetable_lists.h"
#include "app/notifications/notifications_controller.h"
#include "app/notifications/notifications_repository.h"
#include "app/payments/payments_controller.h"
#include "app/payments/payments_repository.h"
#include "app/room/mini_window.h"
#include "app/screens/auth/splash_screen.h"
#include "app/theme/fonts.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/tutor/tutor_repository.h"
#include "app/updates/update_service.h"
#include "localservice/local_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/documents_wire.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/engine/module/engine.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/rtc_media.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "platform/window/qt_window_manager.h"
#include "platform/window/window_error.h"
#include "platform/window/window_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>

namespace {

enum ExitCode { settingsFailed = 2, translationsFailed = 3, windowFailed = 4, cloudFailed = 5 };

int fail(ExitCode code, const char* step, const std::exception& error)
{
    std::fprintf(stderr, "mivora: start-up failed at %s: %s\n", step, error.what());
    return code;
}

QCoro::Task<void> showWindow(QSize preferred, QString title)
{
    wm::WindowManager& manager = wm::windowManager();
    co_await manager.setTitle(title);
    co_await manager.setSize(preferred);
    co_await manager.center();
    co_await manager.show();
    co_await manager.focus();
}

// The window comes up restored, at the preferred size, centred, never smaller than the
// minimum; the callback then shows and focuses it.
QCoro::Task<void> prepareWindow(QSize preferred)
{
    const platform::Settings& settings = platform::Settings::instance();
    const QString title = settings.string(QStringLiteral("windowTitle"));
    wm::WindowOptions options;
    options.size = preferred;
    options.center = true;
    options.minimumSize = QSize(settings.integer(QStringLiteral("windowMinWidth")),
                                settings.integer(QStringLiteral("windowMinHeight")));
    options.title = title;
    return wm::windowManager().waitUntilReadyToShow(options, [preferred, title] { return showWindow(preferred, title); });
}

// The window's preparation, telling `frame` when it has ended, whether it showed the window
// or failed.
QCoro::Task<void> prepareWindowFor(QSize preferred, QPointer<FirstFrame> frame)
{
    try {
        co_await prepareWindow(preferred);
    } catch (...) {
        if (frame)
            frame->windowPrepared();
        throw;
    }
    if (frame)
        frame->windowPrepared();
}

// The window manager acts on the view's window, unless one was installed beforehand
// (tests record the calls).
void useQtWindowManagerUnlessInstalled(QWidget* view)
{
    try {
        wm::windowManager();
    } catch (const wm::WindowError&) {
        wm::setWindowManager(new wm::QtWindowManager(view->window()));  // kept for the whole run, like the window
    }
}

// The repositories and the controllers over them, made once by start-up for the whole run
// (signing out and in again reuses them). They go with the application object, after the
// window's screens and before the cloud services they listen to; the controllers first,
// since they read the repositories.
class RunControllers : public QObject {
public:
    RunControllers(cloud::CloudApp& cloud, HttpClient& http, QObject* parent)
        : QObject(parent)
        , accounts(http)
        , groupsData(cloud.documents())
        , tutorData(cloud.documents())
        , chatsData(http, cloud.documents(), cloud.files(), cloud.identity())
        , notificationsData(cloud.documents())
        , paymentsData(cloud.documents())
        , auth(&accounts)
        , groups(groupsData)
        , tutorGroups(tutorData)
        , chats(chatsData)
        , notifications(notificationsData)
        , payments(paymentsData)
        , tutorBilling(tutorData)
    {
    }

    MivoraDesktopApp app() { return {&auth, &groups, &tutorGroups, &chats, &notifications, &payments, &tutorBilling}; }

private:
    AuthRepository accounts;
    GroupsRepository groupsData;
    TutorRepository tutorData;
    ChatsRepository chatsData;
    NotificationsRepository notificationsData;
    PaymentsRepository paymentsData;

    AuthController auth;
    GroupsController groups;
    TutorGroupsController tutorGroups;
    ChatsController chats;
    NotificationsController notifications;
    PaymentsController payments;
    TutorBillingController tutorBilling;
};

// What a signed-in user's first screen reads, in the order it reads it: the profile, then
// the calendar's groups and lessons, newest first. With years of data, reading them and
// putting the lessons in order is most of what stands between the store's opening and the
// calendar, so the store does both on a thread of its own while the screens are built.
// (The sidebar's chats, notifications and payments are read after the calendar's frame;
// reading them beside it would take the core it is drawn on.)
QList<cloud::CollectionPreload> signedInCollections()
{
    return {{QStringLiteral("users"), {}},
            {QStringLiteral("groups"), {}},
            {QStringLiteral("group_lessons"), {lessonOrderField()}}};
}

// The room's media module loads once the wire's has: on a machine of two cores, two
// loaders at once would take the core that the first screen is built on. That is still long
// before anyone can reach a lesson; a lesson joined sooner starts the loading and waits.
QCoro::Task<void> loadRoomMediaAfterWire()
{
    try {
        co_await cloud::loadedDocumentsWire();
    } catch (const std::exception&) {
        // The wire's failure is reported where it is used; the room needs none of it.
    }
    rtc::startLoadingRtcMedia();
}

}  // namespace

QCoro::Task<int> mivoraMain(QWidget* view, QStringList arguments, QString dataDir)
{
    // Everything after reads its options from the settings, so a settings file that cannot
    // be read stops the start before anything is shown.
    try {
        platform::Settings::instance().load(arguments);
    } catch (const std::exception& error) {
        co_return fail(settingsFailed, "settings", error);
    }
    platform::setAssetsDir(QDir(dataDir).filePath(QStringLiteral("assets")));
    QFuture<QStringList> fontProblems = fonts::loadFontsInBackground();

    // The first screen must already speak the saved language.
    try {
        i18n::Translator::instance().init(
            QDir(dataDir).filePath(platform::Settings::instance().string(QStringLiteral("translationsFolder"))));
    } catch (const std::exception& error) {
        co_return fail(translationsFailed, "translations", error);
    }

    // The window manager must work before any screen is built in its window; the window
    // itself is sized, centred and shown on its own once it is ready to draw.
    QSize preferred;
    try {
        useQtWindowManagerUnlessInstalled(view);
        co_await wm::windowManager().ensureInitialized();
        preferred = co_await mini_window::preferredFullWindowSize();
    } catch (const std::exception& error) {
        co_return fail(windowFailed, "window manager", error);
    }
    // The root is in the window before it shows, so the window's first frame is the root's
    // boot splash; everything else waits until that frame is drawn.
    QPointer<MivoraApp> root = buildRoot(view);
    auto* firstFrame = new FirstFrame(root);
    dropped::detach(prepareWindowFor(preferred, firstFrame), "Showing the window");
    co_await firstFrame->wait();
    firstFrame->deleteLater();  // it may be the one resuming this
    // The cloud services come before the API client: on the embedded default the local
    // service's address becomes the site origin the client is made with.
    try {
        cloud::CloudApp* cloudApp = co_await cloud::CloudApp::initializeDefault(
            cloud::CloudOptions::fromSettings(platform::Settings::instance()));
        if (!cloudApp->identity().currentUser())
            SplashScreen::decodePicturesAhead();
        else if (cloudApp->embeddedDocuments())
            cloudApp->embeddedDocuments()->preload(signedInCollections());
        // The wire protocol's module loads on the side modules' thread from here; the local
        // service's document server waits for it (a store elsewhere has loaded it already).
        // It starts after the store's reading thread: a thread cannot start while a module
        // loads. The room's media follows.
        cloud::startLoadingDocumentsWire();
        dropped::detach(loadRoomMediaAfterWire(), "Loading the room's media");
        if (cloudApp->embeddedIdentity())
            co_await localservice::startEmbeddedDefault(*cloudApp);
    } catch (const std::exception& error) {
        // Start-up ends here: the boot splash goes, and no screen is built.
        delete root.data();
        co_return fail(cloudFailed, "cloud initialisation", error);
    }

    // Updates arm in the background: an unreachable feed must not hold up the start.
    dropped::detach(UpdateService::init(), "Arming the updates");
    ApiClient::init();

    auto* controllers =
        new RunControllers(cloud::CloudApp::instance(), ApiClient::instance().http(), QCoreApplication::instance());
    const MivoraDesktopApp app = controllers->app();

    // The screens show text: the fonts must be in by now.
    for (const QString& problem : fontProblems.result())
        std::fprintf(stderr, "mivora: %s\n", qPrintable(problem));
    // The remembered session is restored while the root is already built, so the window
    // never waits empty for the keychain or the network.
    dropped::detach(app.auth->restore(), "Restoring the remembered session");
    if (root)
        app.build(root);
    co_return 0;
}

void mivoraModuleMain(engine::Engine& engine)
{
    [](engine::Engine* engine) -> QCoro::Task<void> {
        const int code = co_await mivoraMain(engine->view(), engine->arguments(), engine->dataDir());
        if (code != 0)
            QCoreApplication::exit(code);
    }(&engine);
}
