/*
 * Drives the desktop shell, its sidebar and its notifications popover through Qt widgets, with
 * simulated clicks and keys, and checks the resulting page, labels, focus and recorded addresses.
 * One account fixture and the repositories on top of it serve the whole run, while the controllers
 * are built anew before each test and each data row and deleted after it. Tests that need a shell
 * first bring the auth controller to a state, then build the shell on these controllers. Redraws
 * replace widgets, so the tests find controls by object name and look them up again after an
 * action.
 */
#include "app/auth/auth_controller.h"
#include "app/chats/chats_controller.h"
#include "app/chats/chats_repository.h"
#include "app/groups/group_colours.h"
#include "app/groups/groups_controller.h"
#include "app/notifications/notifications_controller.h"
#include "app/payments/payments_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/shell/billing_page.h"
#include "app/screens/shell/calendar_page.h"
#include "app/screens/shell/messages_page.h"
#include "app/screens/shell/notifications_popover.h"
#include "app/screens/shell/shell_screen.h"
#include "app/screens/shell/shell_sidebar.h"
#include "app/theme/palette.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/widgets/count_pill.h"
#include "app/widgets/focus_ring.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/keyboard_navigation.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"
#include "tests/accounts/account_fixture.h"
#include "tests/cloud/documents/await_task.h"
#include "tests/engine/fake_host_messenger.h"
#include "tests/support/private_settings.h"
#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/engine.h"

#include <QLabel>
#include <QtTest>

using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;

namespace {

// Stored as the siteOrigin setting before the tests run; the web row test builds its expected
// addresses from the same constant.
const QString origin = QStringLiteral("https://mivora.example");

AppUser person(const QString& role, const QString& displayName = QStringLiteral("Ana Beridze"),
               const QString& email = QStringLiteral("ana@mivora.test"))
{
    // The id is fixed, so two people made here differ only in role, name and e-mail. It is not an
    // account in the fixture, which is enough for tests that only settle the auth controller.
    return AppUser{QStringLiteral("u1"), email, displayName, {}, role};
}

// Gives null when no HoverButton below the widget has that name. The pointer is good only until
// the next redraw, so callers look the control up again instead of keeping it.
HoverButton* control(QWidget* in, const QString& name) { return in->findChild<HoverButton*>(name); }

// A redraw replaces controls with deleteLater; the replaced ones go before the next look-up.
void tap(QWidget* target)
{
    // The click goes straight to the given widget, even when another one covers it on screen. A
    // test that cares about what lies on top has to find the hit widget with childAt() first. The
    // target must not be null.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A missing row reads as an empty string, so a comparison with real text fails instead of
// crashing. A row that exists must have a child named "label".
QString labelOf(QWidget* in, const QString& name)
{
    auto* row = control(in, name);
    return row ? row->findChild<QLabel*>(QStringLiteral("label"))->text() : QString();
}

// No pill and a pill without text both give an empty string. The row itself must exist, since it
// is used without a check.
QString pillOf(QWidget* in, const QString& name)
{
    auto* pill = control(in, name)->findChild<CountPill*>();
    return pill ? pill->text() : QString();
}

}  // namespace

// The Linux runner's answer on the updates channel: this system has no update framework.
class LinuxUpdatesHost : public FakeHostMessenger {
protected:
    // The channel and the message are ignored: every request gets the same success envelope
    // holding "unavailable". It is thus a valid answer with bad news, not a failed call.
    QByteArray answerFor(const QString&, const QByteArray&) override
    {
        return toByteArray(engine::codec::encodeSuccessEnvelope("unavailable"));
    }
};

class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountFixture> fixture;
    // The repositories are built on services of the fixture. Members are destroyed in reverse
    // order of declaration, so these must stay below the fixture to go before it.
    std::unique_ptr<GroupsRepository> groupsRepository;
    std::unique_ptr<TutorRepository> tutorRepository;
    std::unique_ptr<NotificationsRepository> notificationsRepository;
    std::unique_ptr<ChatsRepository> chatsRepository;
    std::unique_ptr<PaymentsRepository> paymentsRepository;
    // Holds plain pointers that init() fills and cleanup() deletes, so they are valid only while a
    // test runs.
    MivoraDesktopApp app{};
    // The screen names the shell asked to go to, in order; makeShell() hooks this list up.
    QStringList wentTo;
    // The addresses handed to the URL opener, in order, recorded in place of opening a browser.
    QStringList opened;

    // The auth controller should be settled before this call when a test looks at the first
    // drawing. The caller owns the shell as a local, so it is gone before cleanup() deletes the
    // controllers, even when a failed check leaves the test early.
    std::unique_ptr<ShellScreen> makeShell()
    {
        auto shell = std::make_unique<ShellScreen>(
            app, [this](const QString& screen) { wentTo << screen; }, [](const QString&) {});
        // A fixed size keeps the popover's measured position the same from run to run.
        shell->resize(1180, 820);
        return shell;
    }

    // Waits for the write to end, so a test can start its listeners afterwards and count on the
    // group being there.
    void writeGroup(const QString& id, const ValueMap& data)
    {
        await(fixture->app->embeddedDocuments()->collection(QStringLiteral("groups")).doc(id).set(data));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The language switch saves its choice in the platform's settings store.
        usePrivateSettings();
        // The fixture comes first because each repository below takes its document store, and the
        // chats one also its HTTP client, files and identity service.
        fixture = std::make_unique<AccountFixture>();
        groupsRepository = std::make_unique<GroupsRepository>(fixture->app->documents());
        tutorRepository = std::make_unique<TutorRepository>(fixture->app->documents());
        notificationsRepository = std::make_unique<NotificationsRepository>(fixture->app->documents());
        chatsRepository = std::make_unique<ChatsRepository>(*fixture->http, fixture->app->documents(),
                                                            fixture->app->files(), fixture->app->identity());
        paymentsRepository = std::make_unique<PaymentsRepository>(fixture->app->documents());
        platform::Settings::instance().set(QStringLiteral("siteOrigin"), origin);
        // The opener is global to the process and captures this object, so cleanupTestCase() has
        // to take it out again.
        platform::setUrlOpener([this](const QUrl& address) {
            opened << address.toString();
            return true;
        });
    }

    void cleanupTestCase() { platform::setUrlOpener({}); }

    void init()
    {
        // The controllers are given by position, so their order must match the members of
        // MivoraDesktopApp. Fresh ones keep a signed-in user or loaded groups from leaking into
        // the next test.
        app = MivoraDesktopApp{new AuthController(fixture->repository.get(), this),
                               new GroupsController(*groupsRepository, this),
                               new TutorGroupsController(*tutorRepository, this),
                               new ChatsController(*chatsRepository, this),
                               new NotificationsController(*notificationsRepository, this),
                               new PaymentsController(*paymentsRepository, this),
                               new TutorBillingController(*tutorRepository, this)};
        wentTo.clear();
        opened.clear();
        // The translator is shared by the whole process. A language test that fails halfway would
        // otherwise leave Georgian on for the label checks that follow.
        i18n::Translator::instance().setLanguage(QStringLiteral("en"));
    }

    void cleanup()
    {
        // Deleted here and not left to the test object, which outlives all the tests and would
        // keep every set of controllers until the end. A controller added to init() must be added
        // to this list too.
        for (QObject* controller : std::initializer_list<QObject*>{app.auth, app.groups, app.tutorGroups, app.chats,
                                                                    app.notifications, app.payments, app.tutorBilling})
            delete controller;
    }

    void derivedUser_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("tutor");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("firstName");
        // Outer blanks are cut but inner ones stay, so the shown name keeps its three blanks in
        // the middle. The first name ends at the first blank.
        QTest::newRow("student") << true << "student" << "  Ana   Beridze " << "ana@x.ge" << false << "Ana   Beridze"
                                 << "Ana";
        QTest::newRow("tutor") << true << "tutor" << "Nino" << "nino@x.ge" << true << "Nino" << "Nino";
        // An e-mail has no blank, so it is the first name too.
        QTest::newRow("empty name") << true << "student" << "" << "ana@x.ge" << false << "ana@x.ge" << "ana@x.ge";
        // A name of blanks only counts as empty, so the e-mail stands in for both names, just as
        // in the row above.
        QTest::newRow("blank name") << true << "tutor" << "   " << "t@x.ge" << true << "t@x.ge" << "t@x.ge";
        // Without a user the result is not a tutor and both names are empty; the role and e-mail
        // columns are not used.
        QTest::newRow("no user") << false << "" << "" << "" << false << "" << "";
    }

    void derivedUser()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, role);
        QFETCH(QString, displayName);
        QFETCH(QString, email);
        // The first branch is wrapped in std::optional because the two branches of the conditional
        // need a common type, which a bare AppUser and std::nullopt lack.
        const auto user = shell_screen::shellUser(signedIn ? std::optional(person(role, displayName, email))
                                                            : std::nullopt);
        QTEST(user.tutor, "tutor");
        QTEST(user.displayName, "shownName");
        QTEST(user.firstName, "firstName");
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // With no word to take a letter from, a middle dot fills the place, so the result is never
        // empty.
        QTest::newRow("empty") << "" << "·";
        QTest::newRow("blanks only") << " \t " << "·";
        QTest::newRow("one word") << "ana" << "A";
        // Only the first two words count: the third adds nothing, while a single word gives one
        // letter.
        QTest::newRow("three words") << "ana maria lopez" << "AM";
        QTest::newRow("repeated blanks") << "  ana \t  maria " << "AM";
        // One user-perceived character each, however many code units it takes.
        QTest::newRow("combining mark") << QStringLiteral("e\u0301va bo") << QStringLiteral("E\u0301B");
        // This emoji takes two UTF-16 code units. Taking the first QChar of the word would cut it
        // in half.
        QTest::newRow("emoji") << QStringLiteral("\U0001F600 zed") << QStringLiteral("\U0001F600Z");
    }

    void initials()
    {
        QFETCH(QString, name);
        QTEST(shell_sidebar::initials(name), "initials");
    }

    void webRowsOpenTheRolesPages_data()
    {
        QTest::addColumn<bool>("tutor");
        QTest::addColumn<QStringList>("pages");
        // The order matters as well as the set: the two roles share three pages but list them
        // differently, and only tutors get students.
        QTest::newRow("student") << false << QStringList{"groups", "tests", "payments"};
        QTest::newRow("tutor") << true << QStringList{"groups", "payments", "tests", "students"};
    }

    void webRowsOpenTheRolesPages()
    {
        QFETCH(bool, tutor);
        QFETCH(QStringList, pages);
        ShellSidebarValues values;
        values.tutor = tutor;
        // The sidebar is built alone, without a shell or controllers; its values decide which rows
        // it draws.
        ShellSidebar sidebar(values, {});

        QStringList rows;
        // The other rows are buttons too, so the "web." prefix picks out the ones under test.
        // Cutting its four characters turns "web.groups" into "groups".
        for (HoverButton* row : sidebar.findChildren<HoverButton*>()) {
            if (row->objectName().startsWith(QLatin1String("web.")))
                rows << row->objectName().mid(4);
        }
        QCOMPARE(rows, pages);

        QStringList expected;
        for (const QString& page : pages) {
            tap(control(&sidebar, QStringLiteral("web.") + page));
            // The role picks the path, so the students row of a tutor must end in
            // "/tutor/students".
            expected << origin + (tutor ? "/tutor/" : "/student/") + page;
        }
        // Comparing whole lists also catches a row that opens its page twice or out of turn.
        // init() empties the list before each data row.
        QCOMPARE(opened, expected);
    }

    void countPills_data()
    {
        QTest::addColumn<int>("chatUnread");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<QString>("messagesPill");
        QTest::addColumn<QString>("billingPill");
        QTest::newRow("nothing") << 0 << "" << "" << "";
        // A large count is shown in full: 120 stays "120" and is not shortened.
        QTest::newRow("many unread, a plan") << 120 << "Pro" << "120" << "Pro";
        QTest::newRow("one unread") << 1 << "" << "1" << "";
    }

    void countPills()
    {
        QFETCH(int, chatUnread);
        QFETCH(QString, planName);
        ShellSidebarValues values;
        values.chatUnread = chatUnread;
        values.planName = planName;
        ShellSidebar sidebar(values, {});
        // With no unread messages or no plan name the expected text is empty, which pillOf() also
        // gives when the row has no pill at all.
        QTEST(pillOf(&sidebar, QStringLiteral("nav.messages")), "messagesPill");
        QTEST(pillOf(&sidebar, QStringLiteral("nav.billing")), "billingPill");
    }

    void pagesAndSidebar()
    {
        // Settling sets the status and user directly, without a login, and comes before the shell
        // is built so that its first drawing already shows this user.
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("student")));
        auto shell = makeShell();
        QCOMPARE(shell->page(), QStringLiteral("calendar"));
        QVERIFY(shell->isSidebarOpen());
        QVERIFY(!shell->isNotificationsOpen());
        QVERIFY(qobject_cast<CalendarPage*>(shell->pageWidget()));

        tap(control(shell.get(), QStringLiteral("nav.messages")));
        QCOMPARE(shell->page(), QStringLiteral("messages"));
        QVERIFY(qobject_cast<MessagesPage*>(shell->pageWidget()));
        // Both rows are looked up again after the tap, as a change of page may have replaced them.
        // Checking the old row too proves that the highlight moved and was not just added.
        QCOMPARE(control(shell.get(), QStringLiteral("nav.messages"))->targetBackground(), palette::brandTint);
        QCOMPARE(control(shell.get(), QStringLiteral("nav.calendar"))->targetBackground(), QColor(Qt::transparent));

        tap(control(shell.get(), QStringLiteral("nav.billing")));
        QVERIFY(qobject_cast<BillingPage*>(shell->pageWidget()));

        tap(control(shell.get(), QStringLiteral("hideSidebar")));
        QVERIFY(!shell->isSidebarOpen());
        // This shell is never shown, so isVisible() would be false for every child whatever the
        // sidebar does. isHidden() tells whether the sidebar itself was hidden.
        QVERIFY(shell->findChild<ShellSidebar*>()->isHidden());
        tap(control(shell.get(), QStringLiteral("showSidebar")));
        QVERIFY(shell->isSidebarOpen());
        QVERIFY(!shell->findChild<ShellSidebar*>()->isHidden());
        // Hiding and showing the sidebar must not touch the chosen page.
        QCOMPARE(shell->page(), QStringLiteral("billing"));
    }

    void notificationsPopover()
    {
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("student")));
        auto shell = makeShell();
        // The popover checks below use isVisible(), which is true only when the window is on
        // screen too.
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        // Searches anew on each call, since the popover may be deleted between two polls; a
        // missing one counts as not shown.
        const auto popoverShown = [&shell] {
            auto* popover = shell->findChild<NotificationsPopover*>();
            return popover && popover->isVisible();
        };

        tap(control(shell.get(), QStringLiteral("nav.notifications")));
        QVERIFY(popoverShown());
        auto* popover = shell->findChild<NotificationsPopover*>();
        // The widget is larger than the panel it draws, by the shadow margin on each side. Taking
        // that off leaves the visible panel, which is what the position is about.
        const QRect panel = popover->geometry().marginsRemoved(
            QMargins(1, 1, 1, 1) * NotificationsPopover::shadowMargin);
        QCOMPARE(panel.left(), 264);
        // QRect::bottom() is the last row inside the rectangle, hence the added one. In a shell
        // 820 high the panel's bottom() must be 751: 820 - 752 = 68.
        QCOMPARE(shell->height() - (panel.bottom() + 1), 68);

        // Hiding the sidebar hides the popover; it comes back with the sidebar.
        tap(control(shell.get(), QStringLiteral("hideSidebar")));
        // Open and visible are separate: the shell still counts the popover as open while the
        // sidebar is hidden, which is how it knows to bring it back.
        QVERIFY(shell->isNotificationsOpen());
        QTRY_VERIFY(!popoverShown());
        tap(control(shell.get(), QStringLiteral("showSidebar")));
        QTRY_VERIFY(popoverShown());

        // A tap on the sidebar's own notifications row meets the layer, which only closes.
        auto* row = control(shell.get(), QStringLiteral("nav.notifications"));
        const QPoint onRow = row->mapTo(shell.get(), row->rect().center());
        // tap() would deliver the click to the row itself, past the layer covering it. Asking the
        // shell which child lies at that point gives the widget a real click would meet, and the
        // point is then mapped into that widget's own coordinates.
        QWidget* hit = shell->childAt(onRow);
        QCOMPARE(hit->objectName(), QStringLiteral("notificationsLayer"));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(shell.get(), onRow));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shell->isNotificationsOpen());
        QTRY_VERIFY(!popoverShown());

        // Choosing a page closes it as well.
        tap(control(shell.get(), QStringLiteral("nav.notifications")));
        QVERIFY(shell->isNotificationsOpen());
        // Here the click is meant to reach the row although the layer is open, so tap() is right:
        // it tests that choosing a page closes the popover by itself.
        auto* calendarRow = control(shell.get(), QStringLiteral("nav.calendar"));
        tap(calendarRow);
        QVERIFY(!shell->isNotificationsOpen());
    }

    void studentCalendarHasOnlyEnrolledGroups()
    {
        // The groups are read as the signed-in account, which the access rules let see its own.
        const QString email = QStringLiteral("calendar@mivora.test");
        const QString uid = fixture->createAccount(email, true);
        await(fixture->app->identity().signInWithEmailAndPassword(email, AccountFixture::password()));
        // Only the uid in enrolledUids makes this an enrolled group. The next one names the
        // account by e-mail in inviteEmails, so it has to turn up among the invitations instead.
        writeGroup(QStringLiteral("g-enrolled"),
                   ValueMap{{"name", QStringLiteral("Algebra")}, {"level", QStringLiteral("B1")},
                            {"colour", QStringLiteral("green")}, {"tutor", QStringLiteral("Nino")},
                            {"enrolledUids", ValueList{uid}}});
        writeGroup(QStringLiteral("g-invited"),
                   ValueMap{{"name", QStringLiteral("Geometry")}, {"level", QStringLiteral("A2")},
                            {"status", QStringLiteral("active")},
                            {"inviteEmails", ValueList{email}}});
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("student")));
        app.groups->start(uid, email);
        // Both lists fill some time after start(), so the test waits for each before it builds the
        // shell; otherwise the inputs could be read while still empty.
        QTRY_COMPARE(app.groups->invitedGroups().size(), 1);
        QTRY_COMPARE(app.groups->groups().size(), 1);

        auto shell = makeShell();
        const CalendarInputs inputs = shell->calendarInputs();
        QVERIFY(!inputs.isTutor);
        QCOMPARE(inputs.firstName, QStringLiteral("Ana"));
        // The exact key list proves that the invited group stays out of the calendar, although it
        // has been loaded by now.
        QCOMPARE(inputs.groupMeta.keys(), QStringList{"g-enrolled"});
        const CalendarGroupMeta meta = inputs.groupMeta.value(QStringLiteral("g-enrolled"));
        QCOMPARE(meta.color, colourFor(QStringLiteral("green")));
        QCOMPARE(meta.tutorName, QStringLiteral("Nino"));
        QCOMPARE(meta.level, QStringLiteral("B1"));

        // The look-ups search the invitations too.
        QCOMPARE(shell->groupNameFor(QStringLiteral("g-invited")), QStringLiteral("Geometry"));
        QCOMPARE(shell->levelFor(QStringLiteral("g-enrolled")), QStringLiteral("B1"));
        // An unknown id gives an empty name and no error.
        QCOMPARE(shell->groupNameFor(QStringLiteral("nowhere")), QString());
        // The tutor's controller knows nothing of these groups.
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("tutor")));
        // The shell is the same one as before, so its look-ups must follow the current role and
        // not the one it was built with. The tutor's groups were never started here, so nothing is
        // found.
        QCOMPARE(shell->groupNameFor(QStringLiteral("g-enrolled")), QString());
        QVERIFY(shell->calendarInputs().groupMeta.isEmpty());
    }

    void languageSwitchRedrawsAndIsKept()
    {
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("tutor")));
        auto shell = makeShell();
        const QString english = labelOf(shell.get(), QStringLiteral("nav.calendar"));
        QCOMPARE(english, QStringLiteral("Calendar"));
        // The switch shows the language it leads to, not the current one: Georgian text while
        // English is on, and "Eng" once Georgian is.
        QCOMPARE(labelOf(shell.get(), QStringLiteral("languageSwitch")), QStringLiteral("ქარ"));

        tap(control(shell.get(), QStringLiteral("languageSwitch")));
        QCOMPARE(i18n::Translator::instance().languageCode(), QStringLiteral("ka"));
        QCOMPARE(labelOf(shell.get(), QStringLiteral("nav.calendar")), QStringLiteral("კალენდარი"));
        QCOMPARE(labelOf(shell.get(), QStringLiteral("languageSwitch")), QStringLiteral("Eng"));
        // The expected text is translated at this moment, so it is in the new language; a role
        // label left from before the switch would differ.
        QCOMPARE(shell->findChild<QLabel*>(QStringLiteral("role"))->text(), i18n::tr(QStringLiteral("shell.roleTutor")));

        // The choice is what the next start reads.
        i18n::Translator nextStart;
        // A separate translator is started with an English locale, so "ka" can only come from the
        // saved choice and not from the system language.
        nextStart.init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        QCOMPARE(nextStart.languageCode(), QStringLiteral("ka"));

        // Switching back checks the other direction, and that the rows are redrawn again.
        tap(control(shell.get(), QStringLiteral("languageSwitch")));
        QCOMPARE(labelOf(shell.get(), QStringLiteral("nav.calendar")), english);
    }

    void keyboardReachesTheSidebarAndThePopover()
    {
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("student")));
        auto shell = makeShell();
        shell->show();
        // The window must be active, not merely exposed, as keyboard focus depends on it.
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        // Sidebar rows are Tab stops, in reading order, before the page.
        const QList<QWidget*> chain = keyboard::focusChain(shell.get());
        // indexOf() gives -1 for a missing row. The check below covers both: calendar must be at
        // least 0 and billing greater than that.
        const qsizetype calendar = chain.indexOf(control(shell.get(), QStringLiteral("nav.calendar")));
        const qsizetype billing = chain.indexOf(control(shell.get(), QStringLiteral("nav.billing")));
        QVERIFY(calendar >= 0 && calendar < billing);
        QVERIFY(shell->pageWidget()->isAncestorOf(chain.constLast()));

        // Tab walks there, and the row shows its ring; Space opens its page.
        HoverButton* billingRow = control(shell.get(), QStringLiteral("nav.billing"));
        // With no focus at the start, the first Tab lands on index 0, so a row at index 3 takes 4
        // presses; that is why the bound includes billing. It also ends the loop when the row
        // can't be reached.
        for (int i = 0; i <= billing && shell->focusWidget() != billingRow; ++i)
            QTest::keyClick(shell->focusWidget() ? shell->focusWidget() : shell.get(), Qt::Key_Tab);
        QCOMPARE(shell->focusWidget(), billingRow);
        QVERIFY(FocusRing::of(billingRow)->isVisible());
        QTest::keyClick(shell->focusWidget(), Qt::Key_Space);
        QCOMPARE(shell->page(), QStringLiteral("billing"));
        // Opening the page redraws the sidebar, so billingRow may no longer exist here. The name
        // is compared because the focus has moved to a new widget.
        QCOMPARE(shell->focusWidget()->objectName(), QStringLiteral("nav.billing"));  // the redrawn row

        // Enter opens the notifications popover, which takes the keyboard; Esc closes it and
        // the keyboard goes back to the row.
        control(shell.get(), QStringLiteral("nav.notifications"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(shell->focusWidget(), Qt::Key_Return);
        auto* popover = shell->findChild<NotificationsPopover*>();
        QVERIFY(popover && popover->isVisible());
        // Either the popover or something inside it may hold the focus; what matters is that it
        // has left the sidebar.
        QVERIFY(popover->isAncestorOf(shell->focusWidget()) || shell->focusWidget() == popover);
        QTest::keyClick(shell->focusWidget(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing removes the popover altogether, so it must not even be found, which needs the
        // deferred deletes to have run just above.
        QVERIFY(!shell->findChild<NotificationsPopover*>());
        QCOMPARE(shell->focusWidget(), control(shell.get(), QStringLiteral("nav.notifications")));
    }

    void failedUpdateCheckShowsANotice_data()
    {
        QTest::addColumn<bool>("linuxHost");
        QTest::addColumn<QString>("notice");
        // No engine is created for this row, so nothing answers on the updates channel and the
        // general failure notice is due.
        QTest::newRow("no answer from a host") << false << QStringLiteral("updates.failed");
        // Updates can never run on Linux: trying again later would not help.
        QTest::newRow("Linux host") << true << QStringLiteral("updates.unavailable");
    }
    void failedUpdateCheckShowsANotice()
    {
        QFETCH(bool, linuxHost);
        QFETCH(QString, notice);
        // The engine is given this host, so the host is declared first and is destroyed after it.
        LinuxUpdatesHost host;
        std::unique_ptr<engine::Engine> engine;
        if (linuxHost)
            engine = std::make_unique<engine::Engine>(QString(), QStringList(), nullptr, host);
        app.auth->settle(AuthStatus::authenticated, person(QStringLiteral("student")));
        auto shell = makeShell();
        tap(control(shell.get(), QStringLiteral("nav.checkUpdates")));
        // The notice appears only once the update check has ended, so the test polls for it before
        // reading the text.
        QTRY_VERIFY(SnackBar::current(shell.get()));
        QCOMPARE(SnackBar::current(shell.get())->text(), i18n::tr(notice));
        // The update row is an action and not a page, so the shell stays where it was.
        QCOMPARE(shell->page(), QStringLiteral("calendar"));
    }

    void signOutGoesToSplash()
    {
        // A real account and login are used here, unlike a settled state, because the end of the
        // test checks the identity service as well.
        fixture->createAccount(QStringLiteral("leaving@x.ge"), true, QStringLiteral("Lia Leaving"));
        QVERIFY(await(app.auth->login(QStringLiteral("leaving@x.ge"), AccountFixture::password()))
                == LoginOutcome::success);
        auto shell = makeShell();
        QCOMPARE(shell->findChild<QLabel*>(QStringLiteral("displayName"))->text(), QStringLiteral("Lia Leaving"));

        tap(control(shell.get(), QStringLiteral("signOut")));
        // Signing out takes time, so the list is polled. It must hold exactly one entry, which
        // rules out a second move to another screen.
        QTRY_COMPARE(wentTo, QStringList{"splash"});
        QVERIFY(app.auth->status() == AuthStatus::unauthenticated);
        // The controller's status alone would not prove the sign-out: the identity service must
        // have let go of the user too.
        QVERIFY(!fixture->app->identity().currentUser());
    }
};

// Makes the application object and runs the private slots. The class has Q_OBJECT inside a source
// file, so the generated moc file has to be included after it.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
