/*
 * Checks how the root window chooses its screen and starts or stops the data controllers as the
 * signed-in user changes. A test pushes a status and a user through AuthController::settle, then
 * reads back the screen, its key and each controller's uid(). The document store and the
 * repositories are opened once and shared, so documents written by one test remain for later ones;
 * the controllers and the root are made anew for every row. Part of the starting and stopping
 * waits for a painted frame, so the tests separate what must hold right after settle() from what
 * they wait for.
 */
#include "app/api/http_client.h"
#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_repository.h"
#include "app/chats/chats_controller.h"
#include "app/chats/chats_repository.h"
#include "app/groups/groups_controller.h"
#include "app/notifications/notifications_controller.h"
#include "app/notifications/notifications_repository.h"
#include "app/payments/payments_controller.h"
#include "app/room/annotation_window.h"
#include "app/room/session_logger.h"
#include "app/screens/auth/splash_screen.h"
#include "app/screens/home/lobby_screen.h"
#include "app/screens/home/room_screen.h"
#include "app/screens/shell/shell_screen.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/widgets/fade_switcher.h"
#include "platform/cloud/cloud_app.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_listener.h"
#include "platform/system/assets.h"
#include "tests/cloud/identity/await_task.h"

#include <QLabel>
#include <QtTest>

// The flag belongs to one shared controller, so a value set here outlives the test's root window
// until cleanup() clears it.
class AnnotationWindowTestAccess {
public:
    static void setActive(bool active) { AnnotationWindowController::instance().setActive(active); }
};

namespace {

// The default uid is the one that the lesson documents and the uid checks below use, so changing
// it breaks them.
AppUser user(const QString& role, const QString& uid = QStringLiteral("u1"))
{
    return AppUser{uid, QStringLiteral("a@example.com"), QStringLiteral("Ana Beridze"), {}, role};
}


}  // namespace

class TestRoot : public QObject {
    Q_OBJECT

    QTemporaryDir dataFolder;
    // Members are destroyed in reverse order: the repositories go before the cloud app they were
    // built from, and that goes before the folder holding its data.
    std::unique_ptr<cloud::CloudApp> cloudApp;
    // Routing is staged through AuthController::settle; no account call is made here.
    HttpClient http{HttpClient::Options{}};
    AuthRepository authRepository{http};
    std::unique_ptr<GroupsRepository> groupsRepository;
    std::unique_ptr<TutorRepository> tutorRepository;
    std::unique_ptr<ChatsRepository> chatsRepository;
    std::unique_ptr<NotificationsRepository> notificationsRepository;
    std::unique_ptr<PaymentsRepository> paymentsRepository;
    MivoraDesktopApp app{};
    std::unique_ptr<MivoraApp> root;

    // The order must match the names in started(), which pairs the two lists by index.
    QList<DataController*> controllers() const
    {
        return {app.groups, app.tutorGroups, app.chats, app.notifications, app.payments, app.tutorBilling};
    }
    // A controller counts as started while it has a uid. The names always come out in this fixed
    // order, so tests can compare whole lists.
    QStringList started() const
    {
        static const QStringList names = {"groups", "tutorGroups", "chats", "notifications", "payments", "tutorBilling"};
        QStringList out;
        const auto all = controllers();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i]->uid())
                out << names[i];
        }
        return out;
    }
    // The cast gives null for any other class, so this is true for Screen and classes derived from
    // it.
    template <typename Screen> bool shows() const { return qobject_cast<Screen*>(root->currentScreen()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixes the language, so texts do not depend on the machine's settings.
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        cloud::CloudOptions options;
        // Keeps all documents in the temporary folder, which is removed together with the test
        // object.
        options.backend = QStringLiteral("embedded");
        options.dataFolder = dataFolder.path();
        cloudApp = awaitTask(cloud::CloudApp::open(options));
        cloud::Documents& documents = cloudApp->documents();
        groupsRepository = std::make_unique<GroupsRepository>(documents);
        tutorRepository = std::make_unique<TutorRepository>(documents);
        chatsRepository = std::make_unique<ChatsRepository>(http, documents, cloudApp->files(), cloudApp->identity());
        notificationsRepository = std::make_unique<NotificationsRepository>(documents);
        paymentsRepository = std::make_unique<PaymentsRepository>(documents);
    }

    void init()
    {
        // This object is the parent, so the controllers of earlier rows stay alive until it is
        // destroyed; app points only to the newest set. They must exist before the root, which is
        // built from them.
        app = MivoraDesktopApp{new AuthController(&authRepository, this), new GroupsController(*groupsRepository, this),
                               new TutorGroupsController(*tutorRepository, this),
                               new ChatsController(*chatsRepository, this),
                               new NotificationsController(*notificationsRepository, this),
                               new PaymentsController(*paymentsRepository, this),
                               new TutorBillingController(*tutorRepository, this)};
        root = std::make_unique<MivoraApp>(app);
    }

    void cleanup()
    {
        // The root goes while its controllers are still alive, and before the flag changes, so the
        // reset below does not reach a window on its way out.
        root.reset();
        AnnotationWindowTestAccess::setActive(false);
    }

    void bootSplashStandsAloneWhileUnknown()
    {
        // No status has been settled yet, so this is the state between launch and the first answer
        // about the user.
        QCOMPARE(root->currentScreen()->metaObject()->className(), "BootSplash");
        QVERIFY(root->screenKey().isEmpty());
        QVERIFY(started().isEmpty());
        // The annotation flag is not watched yet: the background stays as it was.
        AnnotationWindowTestAccess::setActive(true);
        // The splash must ignore the flag; backgroundFollowsTheAnnotationWindow covers the same
        // switch once a user is settled.
        QVERIFY(!root->testAttribute(Qt::WA_TranslucentBackground));
    }

    void bootSplashGivesWayWithoutAFade()
    {
        root->resize(880, 600);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QCOMPARE(root->findChild<QWidget*>(QStringLiteral("logo"))->accessibleName(), QStringLiteral("Mivora"));
        auto* switcher = root->findChild<FadeSwitcher*>();

        // The first status replaces the splash at once: the new screen is there and no fade is
        // running when settle() returns.
        app.auth->settle(AuthStatus::unauthenticated, std::nullopt);
        QVERIFY(shows<SplashScreen>());
        QVERIFY(!switcher->isFading());
        // Later changes of screen do fade.
        app.auth->settle(AuthStatus::authenticated, user("student"));
        root->go(QStringLiteral("home"));
        QVERIFY(shows<ShellScreen>());
        // Checked before any event is handled, so the fade cannot have ended yet.
        QVERIFY(switcher->isFading());
    }

    void adminBlockTextFits_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("language");
        QTest::newRow("smallest window") << QSize(880, 600) << "en";
        QTest::newRow("large window") << QSize(1400, 900) << "en";
        QTest::newRow("Georgian") << QSize(880, 600) << "ka";
    }
    void adminBlockTextFits()
    {
        QFETCH(QSize, window);
        QFETCH(QString, language);
        i18n::Translator::instance().setLanguage(language);
        root->resize(window);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        app.auth->settle(AuthStatus::authenticated, user("admin"));
        auto* body = root->currentScreen()->findChild<QLabel*>(QStringLiteral("adminBlockBody"));
        // Delivers the layout requests the new screen has posted, so the label has its final size
        // when it is measured.
        QCoreApplication::sendPostedEvents();
        // Put back before the checks, since a failed one returns at once and would leave later
        // tests in the row's language.
        i18n::Translator::instance().setLanguage(QStringLiteral("en"));
        // Rules out a label that was not laid out or was squeezed to a sliver, for which the
        // height check would say little.
        QVERIFY(body->width() > 200);
        // heightForWidth() is what the wrapped text needs at this width; anything less would cut
        // off its last lines.
        QVERIFY2(body->height() >= body->heightForWidth(body->width()),
                 qPrintable(QStringLiteral("%1 px high, needs %2").arg(body->height()).arg(body->heightForWidth(body->width()))));
    }

    void firstStatusChoosesTheScreen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("widget");
        QTest::newRow("signed out") << int(AuthStatus::unauthenticated) << "" << "splash" << "SplashScreen";
        QTest::newRow("student") << int(AuthStatus::authenticated) << "student" << "home" << "ShellScreen";
        QTest::newRow("tutor") << int(AuthStatus::authenticated) << "tutor" << "home" << "ShellScreen";
        // The screen is still called "home" for an admin and only the widget differs, so both are
        // compared.
        QTest::newRow("admin") << int(AuthStatus::authenticated) << "admin" << "home" << "AdminBlockScreen";
        // An empty role is not an error and leads to the student's shell.
        QTest::newRow("no role is a student") << int(AuthStatus::authenticated) << "" << "home" << "ShellScreen";
    }

    void firstStatusChoosesTheScreen()
    {
        QFETCH(int, status);
        QFETCH(QString, role);
        QFETCH(QString, screen);
        QFETCH(QString, widget);
        // Stays empty when signed out; a user goes only with the authenticated status.
        std::optional<AppUser> who;
        if (status == int(AuthStatus::authenticated))
            who = user(role);
        app.auth->settle(AuthStatus(status), who);
        QCOMPARE(root->screen(), screen);
        QCOMPARE(QString(root->currentScreen()->metaObject()->className()), widget);
    }

    void routingTable()
    {
        app.auth->settle(AuthStatus::authenticated, user("student"));
        QVERIFY(shows<ShellScreen>());

        root->openLobby(QStringLiteral("lesson-7"));
        QCOMPARE(root->screen(), QStringLiteral("lobby"));
        // The key joins the screen, the role and the lesson, so the same lobby for another lesson
        // or role has a different key.
        QCOMPARE(root->screenKey(), QStringLiteral("lobby-student-lesson-7"));
        // The lobby sits inside the current screen and is not that screen itself, so
        // shows<LobbyScreen>() would not find it.
        QVERIFY(root->currentScreen()->findChild<LobbyScreen*>());

        // A room that never connected is enough: the root only hands the three objects on.
        const rtc::RoomPtr room = rtc::Room::create();
        root->openRoom(JoinedRoom(room, room->createListener(),
                                  std::make_shared<SessionLogger>(QStringLiteral("student"), room, QStringLiteral("lesson-7"))),
                       QStringLiteral("Algebra"), false);
        QVERIFY(shows<RoomScreen>());

        root->go(QStringLiteral("home"));
        QVERIFY(shows<ShellScreen>());
        // Going anywhere but the room forgets the room objects: "room" now falls back to the shell.
        root->go(QStringLiteral("room"));
        QVERIFY(shows<ShellScreen>());

        // An unknown name leads to the splash even though a user is still signed in.
        root->go(QStringLiteral("nowhere"));
        QVERIFY(shows<SplashScreen>());
    }

    // One lesson the user attends as a student and one they teach: the gate finds a lesson
    // only in the controller of the user's own role.
    void lobbyGateReadsOnlyTheOwnRolesController_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("expectedTitle");
        QTest::newRow("student, attended") << "student" << "attended" << "Attended";
        QTest::newRow("student, taught") << "student" << "taught" << "";
        QTest::newRow("tutor, taught") << "tutor" << "taught" << "Taught";
        QTest::newRow("tutor, attended") << "tutor" << "attended" << "";
    }

    void lobbyGateReadsOnlyTheOwnRolesController()
    {
        QFETCH(QString, role);
        QFETCH(QString, lessonId);
        QFETCH(QString, expectedTitle);
        // The two lessons mirror each other: u1 is enrolled in "attended", which someone else
        // teaches, and teaches "taught", in which only s9 is enrolled. The same user therefore
        // finds a different one in each role.
        const cloud::CollectionReference lessons = cloudApp->documents().collection(QStringLiteral("group_lessons"));
        using cloud::ValueList;
        awaitTask(lessons.doc(QStringLiteral("attended"))
                      .set({{"title", "Attended"}, {"groupId", "g1"}, {"enrolledUids", ValueList{"u1"}},
                            {"tutorUid", "someone-else"}, {"scheduledDate", "2030-01-07"}, {"scheduledTime", "09:00"}}));
        awaitTask(lessons.doc(QStringLiteral("taught"))
                      .set({{"title", "Taught"}, {"groupId", "g2"}, {"enrolledUids", ValueList{"s9"}},
                            {"tutorUid", "u1"}, {"scheduledDate", "2030-01-07"}, {"scheduledTime", "11:00"}}));
        app.auth->settle(AuthStatus::authenticated, user(role));
        // Both of the own role's lessons have arrived before the lobby asks.
        if (role == QLatin1String("tutor"))
            QTRY_VERIFY(app.tutorGroups->lessonById(QStringLiteral("taught")));
        else
            QTRY_COMPARE(app.groups->lessons().size(), 1);
        // As the role's own lesson is already there, an empty result means that the other one is
        // not looked up, not that it is late.
        root->openLobby(lessonId);
        auto* lobby = root->currentScreen()->findChild<LobbyScreen*>();
        QVERIFY(lobby);
        // A lesson that was not found reads as an empty title, which is what the rows with ""
        // expect.
        QCOMPARE(lobby->lesson() ? lobby->lesson()->title : QString(), expectedTitle);
    }

    void controllersStartByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("student") << "student" << QStringList{"groups", "chats", "notifications", "payments"};
        QTest::newRow("tutor") << "tutor" << QStringList{"tutorGroups", "chats", "notifications", "tutorBilling"};
        // An admin sees no data, so not even the chats or notifications shared by the other roles
        // are started.
        QTest::newRow("admin") << "admin" << QStringList{};
        // A role that is not known gets the student's set, in line with the screen an empty role
        // leads to.
        QTest::newRow("unknown role") << "parent" << QStringList{"groups", "chats", "notifications", "payments"};
    }

    void controllersStartByRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, expected);
        app.auth->settle(AuthStatus::authenticated, user(role));
        // The window is never shown in this test, so there is no frame to wait for and the full
        // set must be running when settle() returns.
        QCOMPARE(started(), expected);
        // Being started is not enough: each one must have been started for the user who signed in.
        for (DataController* controller : controllers()) {
            if (controller->uid())
                QCOMPARE(*controller->uid(), QStringLiteral("u1"));
        }
    }

    // On screen, only the first screen's controller starts with the sign-in; the sidebar's
    // wait for the window's frame, so that their first reads do not hold up the calendar.
    void sidebarControllersStartAfterTheFrame_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("afterTheFrame");
        QTest::newRow("student") << "student" << QStringList{"groups"}
                                 << QStringList{"groups", "chats", "notifications", "payments"};
        QTest::newRow("tutor") << "tutor" << QStringList{"tutorGroups"}
                               << QStringList{"tutorGroups", "chats", "notifications", "tutorBilling"};
    }

    void sidebarControllersStartAfterTheFrame()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, first);
        QFETCH(QStringList, afterTheFrame);
        root->resize(800, 600);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        app.auth->settle(AuthStatus::authenticated, user(role));
        // No event has been handled since the sign-in, so the sidebar's controllers cannot have
        // had their frame yet.
        QCOMPARE(started(), first);
        // The expected list is cumulative: the first controller must keep running while the others
        // join it.
        QTRY_COMPARE(started(), afterTheFrame);
    }

    // A sign-out before the frame leaves the sidebar's controllers unstarted.
    void signOutBeforeTheFrameStartsNoSidebarController()
    {
        root->resize(800, 600);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        app.auth->settle(AuthStatus::authenticated, user("student"));
        // Follows the sign-in with no event handled in between, so the sign-out comes before any
        // frame could be painted.
        app.auth->settle(AuthStatus::unauthenticated, std::nullopt);
        root->repaint();  // the frame they wait for
        QTRY_VERIFY(started().isEmpty());
        // The list may be empty simply because a delayed start is still queued. Handling the
        // remaining events and looking again catches one that comes late.
        QCoreApplication::processEvents();
        QCOMPARE(started(), QStringList());
    }

    void signOutStopsStartedControllersAfterTheFrame()
    {
        app.auth->settle(AuthStatus::authenticated, user("tutor"));
        // The chats arrive first (an empty list), so only the stop's notice is counted.
        QTRY_VERIFY(!app.chats->loading());
        QSignalSpy chatsChanged(app.chats, &DataController::changed);
        // A student's controller, which a tutor's sign-in leaves alone. It serves as the
        // counterpart to the chats, which are running.
        QSignalSpy groupsChanged(app.groups, &DataController::changed);
        app.auth->settle(AuthStatus::unauthenticated, std::nullopt);
        QCOMPARE(root->screen(), QStringLiteral("splash"));
        // Still started within the frame that saw the change.
        QCOMPARE(started().size(), 4);
        // The screen changes at once but the four controllers stop later, so the stop has to be
        // awaited.
        QTRY_VERIFY(started().isEmpty());
        // One notice for the whole stop, so listeners refresh once.
        QCOMPARE(chatsChanged.size(), 1);
        QCOMPARE(groupsChanged.size(), 0);  // never started, never stopped
    }

    void sameUserDoesNotRestart()
    {
        app.auth->settle(AuthStatus::authenticated, user("student"));
        // Set up after the first sign-in, so it counts only what the next steps cause.
        QSignalSpy changed(app.groups, &DataController::changed);
        root->go(QStringLiteral("home"));
        // A new AppUser with equal values: a status that is settled again for the same user must
        // be recognised as no change.
        app.auth->settle(AuthStatus::authenticated, user("student"));
        // A restart would have to announce itself here, even if it ended with the same uid.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(*app.groups->uid(), QStringLiteral("u1"));
    }

    void adminSeesOnlyTheBlockUntilSignedOut()
    {
        app.auth->settle(AuthStatus::authenticated, user("admin"));
        // These are the screens a student or tutor can reach by name; for an admin each must end
        // at the block. The name is passed on as the message, so a failure tells which one got
        // through.
        for (const char* name : {"home", "lobby", "room"}) {
            root->go(QString::fromLatin1(name));
            QVERIFY2(shows<AdminBlockScreen>(), name);
        }
        app.auth->settle(AuthStatus::unauthenticated, std::nullopt);
        QVERIFY(shows<SplashScreen>());
    }

    void backgroundFollowsTheAnnotationWindow()
    {
        app.auth->settle(AuthStatus::authenticated, user("tutor"));
        // Remembered to show at the end that the switch back and forth kept this very screen and
        // did not build a new one.
        QWidget* screen = root->currentScreen();
        AnnotationWindowTestAccess::setActive(true);
        QVERIFY(root->testAttribute(Qt::WA_TranslucentBackground));
        // The attribute alone is not enough: a window colour with any opacity would still be
        // painted over what lies behind.
        QCOMPARE(root->palette().color(QPalette::Window).alpha(), 0);
        AnnotationWindowTestAccess::setActive(false);
        // Turning the flag off must bring back an opaque white, not just drop the attribute.
        QCOMPARE(root->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(root->currentScreen(), screen);
    }
};

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
