// Renders every screen that exists to OUTDIR/<screen>.png, offscreen, through the
// program's real start-up on a fresh embedded default with its demo data.
// --size WxH sets the window's size in logical pixels (1180x820 unless given; the smallest
// window is 880x600); QT_SCALE_FACTOR=2 renders at twice the pixels.
// The annotation overlay's two pictures are taken on a desktop of the tour's own (Xvfb,
// openbox and xcompmgr, which scripts/setup installs), in a second run of this program.
// With --check it then verifies that no picture is blank and that no two pictures are the
// same (two names showing one picture means a step did not happen), and exits non-zero
// otherwise.

#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/groups/groups_controller.h"
#include "app/notifications/notifications_controller.h"
#include "app/payments/payments_controller.h"
#include "app/main.h"
#include "app/screens/auth/login_sheet.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/otp_boxes.h"
#include "app/screens/auth/register_sheet.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/screens/auth/slide_pager.h"
#include "app/screens/auth/splash_screen.h"
#include "app/screens/home/lobby_screen.h"
#include "app/screens/home/lobby_side.h"
#include "app/screens/home/annotation_overlay.h"
#include "app/room/session_logger.h"
#include "app/room/screen_share_picker.h"
#include "app/screens/home/mini_call_panel.h"
#include "app/screens/home/room_chat_panel.h"
#include "app/screens/home/screen_share_picker_dialogs.h"
#include "app/widgets/modal_dialog.h"
#include "app/screens/home/room_leave_confirm.h"
#include "app/screens/home/room_screen.h"
#include "app/screens/home/room_stage.h"
#include "app/widgets/fade_switcher.h"
#include "app/widgets/hover_button.h"
#include "app/screens/shell/notifications_popover.h"
#include "app/theme/fonts.h"
#include "localservice/local_service.h"
#include "localservice/room_tokens.h"
#include "app/chats/chats_controller.h"
#include "app/screens/shell/calendar_page.h"
#include "app/screens/shell/conversation_list.h"
#include "app/screens/shell/messages_page.h"
#include "app/screens/shell/shell_screen.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/i18n/translator.h"
#include "platform/system/file_picker.h"
#include "tools/tour/overlay_on_desktop.h"
#include "tools/tour/tour_scenes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <cstdio>

namespace {

using tour_scenes::drag;
using tour_scenes::runToEnd;
using tour_scenes::sharedSlide;
using tour_scenes::waitFor;

QSize windowSize(1180, 820);

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// No screen change is still fading in or out below `widget`.
bool stillFading(const QWidget* widget)
{
    const QList<FadeSwitcher*> switchers = widget->findChildren<FadeSwitcher*>();
    return std::any_of(switchers.cbegin(), switchers.cend(), [](const FadeSwitcher* switcher) { return switcher->isFading(); });
}

QByteArray digest(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes()));
    return hash.result();
}

class Tour {
public:
    explicit Tour(QString outDir) : outDir(std::move(outDir)) {}

    // Takes the picture once `ready` holds (the screen it is named after is the one on show)
    // and no screen change is fading.
    void shoot(const QString& name, QWidget* widget, const std::function<bool()>& ready = {})
    {
        if (ready && !waitFor(ready))
            std::fprintf(stderr, "tour: %s did not come up\n", qPrintable(name));
        // Let first paints and short animations finish before the picture is taken.
        settle(250);
        waitFor([widget] { return !stillFading(widget); });
        const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path))
            std::fprintf(stderr, "tour: cannot write %s\n", qPrintable(path));
        written << path;
    }

    QString folder() const { return outDir; }

    QStringList written;

private:
    QString outDir;
};

// A click in the middle of a control, as the mouse would give it.
void click(QWidget* target)
{
    if (auto* button = qobject_cast<SButton*>(target))
        target = button->findChild<PressScale*>();
    if (!target)
        return;
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      {});
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(target, &release);
}

// The whole code arrives at once, as a paste would, since an unshown window has no focus
// to follow from box to box.
void enterCode(QWidget* sheet, const QString& code)
{
    auto* boxes = sheet->findChild<OtpBoxes*>();
    if (!boxes)
        return;
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, code);
    QCoreApplication::sendEvent(boxes->box(0), &key);
}

SButton* primaryOf(QWidget* sheet)
{
    for (SButton* button : sheet->findChildren<SButton*>(QStringLiteral("primary"))) {
        if (button->isVisibleTo(sheet))
            return button;
    }
    return nullptr;
}

// The code the local service most recently mailed to an address.
QString lastMailedCode(const QString& dataFolder, const QString& email)
{
    QFile log(QDir(dataFolder).filePath(QStringLiteral("outbox.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression code(QStringLiteral(" is (\\d{4})\\b"));
    QString found;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        const auto match = code.match(line);
        if (line.contains(QLatin1Char('<') + email + QLatin1Char('>')) && match.hasMatch())
            found = match.captured(1);
    }
    return found;
}

// The welcome screen's slides and every step of both sheets, reached as a user would get
// there; the sign-in step once more with an error banner.
void shootWelcomeAndSheets(Tour& tour, QWidget* view, MivoraApp* root, const QString& dataFolder)
{
    // A sheet's card follows each change of step with a height animation: let it end.
    const auto shootSheet = [&](const QString& name) {
        settle(SheetShell::heightMs);
        tour.shoot(name, view);
    };
    auto* welcome = qobject_cast<SplashScreen*>(root->currentScreen());
    if (!welcome) {
        std::fprintf(stderr, "tour: the welcome screen is not showing\n");
        return;
    }
    for (int i = 0; i < welcome->slidePager()->count(); ++i) {
        welcome->slidePager()->showPage(i, false);
        tour.shoot(QStringLiteral("welcome-slide%1").arg(i + 1), view);
    }
    welcome->slidePager()->showPage(0, false);

    const QString demoEmail = QStringLiteral("ana@mivora.test");
    auto* login = qobject_cast<LoginSheet*>(welcome->openLogin()->sheet());
    shootSheet(QStringLiteral("login-signin"));
    login->findChild<SField*>(QStringLiteral("email"))->setText(demoEmail);
    login->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("not-the-password"));
    click(primaryOf(login));
    waitFor([login] { return !login->isBusy(); });
    shootSheet(QStringLiteral("login-signin-error"));
    click(login->findChild<ResendLine*>(QStringLiteral("forgot")));
    shootSheet(QStringLiteral("login-forgot"));
    click(primaryOf(login));
    waitFor([login] { return login->step() == QLatin1String("code"); });
    shootSheet(QStringLiteral("login-code"));
    enterCode(login, lastMailedCode(dataFolder, demoEmail));
    waitFor([login] { return login->step() == QLatin1String("newpass"); });
    shootSheet(QStringLiteral("login-newpass"));
    ModalSheet::of(login)->dismiss();
    settle(50);

    const QString newEmail = QStringLiteral("tour.student@mivora.test");
    auto* reg = qobject_cast<RegisterSheet*>(welcome->openRegister()->sheet());
    shootSheet(QStringLiteral("register-role"));
    click(primaryOf(reg));
    shootSheet(QStringLiteral("register-form"));
    emit reg->findChild<QLabel*>(QStringLiteral("consent"))->linkActivated(QStringLiteral("terms"));
    waitFor([reg] { return reg->findChild<QWidget*>(QStringLiteral("termsBody")) != nullptr; });
    shootSheet(QStringLiteral("register-terms"));
    click(primaryOf(reg));
    reg->findChild<SField*>(QStringLiteral("name"))->setText(QStringLiteral("Tamar Gelashvili"));
    reg->findChild<SField*>(QStringLiteral("email"))->setText(newEmail);
    reg->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("tour-pass-1"));
    click(primaryOf(reg));
    waitFor([reg] { return reg->step() == QLatin1String("otp"); });
    shootSheet(QStringLiteral("register-otp"));
    ModalSheet::of(reg)->dismiss();
    settle(50);

    // The account just made is not confirmed yet: signing in asks for its code.
    login = qobject_cast<LoginSheet*>(welcome->openLogin()->sheet());
    login->findChild<SField*>(QStringLiteral("email"))->setText(newEmail);
    login->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("tour-pass-1"));
    click(primaryOf(login));
    waitFor([login] { return login->step() == QLatin1String("verify"); });
    // The same step as the registration's code step, here with the code being typed.
    enterCode(login, lastMailedCode(dataFolder, newEmail).left(2));
    shootSheet(QStringLiteral("login-verify"));
    ModalSheet::of(login)->dismiss();
    settle(50);
}


// The calendar page the shell shows now; a page it replaced may linger a moment.
CalendarPage* shownCalendar(MivoraApp* root)
{
    auto* shell = qobject_cast<ShellScreen*>(root->currentScreen());
    if (!shell || shell->page() != QLatin1String("calendar"))
        return nullptr;
    return qobject_cast<CalendarPage*>(shell->pageWidget());
}

bool showsMonth(MivoraApp* root, bool month)
{
    const CalendarPage* calendar = shownCalendar(root);
    return calendar && calendar->state().monthView == month;
}

// The calendar in week view as well (the shell opens it in month view), then back.
void shootCalendarWeek(Tour& tour, QWidget* view, MivoraApp* root, const QString& name)
{
    if (!waitFor([root] { return shownCalendar(root) != nullptr; }))
        return;
    shownCalendar(root)->setMonthView(false);
    tour.shoot(name, view, [root] { return showsMonth(root, false); });
    shownCalendar(root)->setMonthView(true);
}

// The notifications popover over the shell, opened from the sidebar and closed again by a
// tap beside it.
void shootNotifications(Tour& tour, QWidget* view, const MivoraDesktopApp& app, const QString& name)
{
    waitFor([&] { return !app.notifications->notifications().isEmpty(); }, 5000);
    click(view->findChild<HoverButton*>(QStringLiteral("nav.notifications")));
    tour.shoot(name, view, [view] { return view->findChild<NotificationsPopover*>() != nullptr; });
    click(view->findChild<QWidget*>(QStringLiteral("notificationsLayer")));
}

// The billing page of the signed-in demo account once its data has settled, then back to
// the calendar.
void shootBilling(Tour& tour, QWidget* view, MivoraApp* root, bool tutor, const QString& name)
{
    const MivoraDesktopApp& app = root->controllers();
    click(view->findChild<HoverButton*>(QStringLiteral("nav.billing")));
    waitFor(
        [&] {
            if (tutor)
                return !app.tutorBilling->loadingPayments() && app.tutorBilling->subscriptionLoaded()
                    && !app.tutorBilling->plans().isEmpty();
            return !app.payments->loading();
        },
        5000);
    tour.shoot(name, view, [root] {
        auto* shell = qobject_cast<ShellScreen*>(root->currentScreen());
        return shell && shell->page() == QLatin1String("billing");
    });
    click(view->findChild<HoverButton*>(QStringLiteral("nav.calendar")));
}

// The messages page of the signed-in demo account with its first chat open and a file
// waiting in the composer, in English, in Georgian and at the smallest window; then back to
// the calendar.
void shootMessages(Tour& tour, QWidget* view, const QString& waitingFile, const QString& name)
{
    click(view->findChild<HoverButton*>(QStringLiteral("nav.messages")));
    auto* page = view->findChild<MessagesPage*>();
    if (!page)
        return;
    waitFor([page] { return page->liveMessages().size() >= MessagesPage::pageSize; }, 5000);
    platform::setFilePicker([waitingFile](QWidget*) -> QCoro::Task<std::optional<QList<platform::PickedFile>>> {
        co_return QList<platform::PickedFile>{platform::PickedFile::at(waitingFile)};
    });
    runToEnd(page->_pickFiles());
    platform::setFilePicker({});
    // The newest message with an attachment in view, so the picture shows a card.
    const QList<conversation::MessageRow*> rows = page->conversationList()->rows();
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if ((*row)->card()) {
            settle(50);
            page->conversationList()->ensureRowVisible(*row, 120);
            break;
        }
    }
    tour.shoot(name, view);

    i18n::Translator& translator = i18n::Translator::instance();
    const QString language = translator.languageCode();
    translator.setLanguage(QStringLiteral("ka"));
    tour.shoot(name + QStringLiteral("-ka"), view);
    translator.setLanguage(language);

    if (windowSize != QSize(880, 600)) {  // the smallest window, unless the whole tour is at it
        view->resize(880, 600);
        tour.shoot(name + QStringLiteral("-small"), view);
        view->resize(windowSize);
    }
    click(view->findChild<HoverButton*>(QStringLiteral("nav.calendar")));
}

// The messages page of a user who has no chats: its notice.
void shootMessagesEmpty(Tour& tour, const MivoraDesktopApp& app, const QString& name)
{
    ChatsController noChats(app.chats->repository());
    noChats.start(QStringLiteral("tour-user-without-chats"));
    MessagesPage page([](const QString&) { return QString(); }, noChats, *app.auth);
    page.resize(windowSize.width() - 260, windowSize.height());
    waitFor([&noChats] { return !noChats.loading(); }, 5000);
    tour.shoot(name, &page);
}

// The signed-in shell of a demo account, with the calendar, in English and in Georgian.
void shootShell(Tour& tour, QWidget* view, MivoraApp* root, const QString& email, const QString& password,
                const QString& waitingFile, const QString& name)
{
    const MivoraDesktopApp& app = root->controllers();
    runToEnd(app.auth->login(email, password));
    root->go(QStringLiteral("home"));  // as a finished sign-in sheet does
    const bool tutor = app.auth->user() && app.auth->user()->role == QLatin1String("tutor");
    waitFor([&] { return !(tutor ? app.tutorGroups->lessons() : app.groups->lessons()).isEmpty(); }, 5000);
    tour.shoot(name, view, [root] { return showsMonth(root, true); });
    shootCalendarWeek(tour, view, root, name + QStringLiteral("-week"));
    if (!tutor)
        shootNotifications(tour, view, app, name + QStringLiteral("-notifications"));
    shootBilling(tour, view, root, tutor, name + QStringLiteral("-billing"));
    shootMessages(tour, view, waitingFile, name + QStringLiteral("-messages"));

    i18n::Translator& translator = i18n::Translator::instance();
    const QString language = translator.languageCode();
    translator.setLanguage(QStringLiteral("ka"));
    tour.shoot(name + QStringLiteral("-ka"), view, [root] { return showsMonth(root, true); });
    shootCalendarWeek(tour, view, root, name + QStringLiteral("-ka-week"));
    shootBilling(tour, view, root, tutor, name + QStringLiteral("-ka-billing"));
    translator.setLanguage(language);
    runToEnd(app.auth->logout());
}

void sendChat(RoomScreen* screen, const QString& text)
{
    room_chat::ChatPanel* chat = screen->chatPanel();
    chat->composer()->setText(text);
    click(chat->sendButton());
}

void tapControl(RoomScreen* screen, const char* name)
{
    if (auto* control = screen->findChild<lobby::Tappable*>(QString::fromLatin1(name)))
        control->tap();
}

// The tutor's way through a screen share: the picker offering a screen and two windows
// (one without a picture), the whole-screen warning and the mini window expanded and
// collapsed, drawn offscreen; then the annotation overlay over the shared display in draw
// and pass-through modes, on a desktop.
void shootScreenSharing(Tour& tour, RoomScreen* tutor, rtc::Room& room, const QImage& desktop)
{
    using rtc::DesktopCapturerSource;
    const QImage thumbnail = desktop.scaled(320, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage browser(320, 200, QImage::Format_ARGB32);
    browser.fill(QColor::fromRgb(0xE9EEF6));
    const QList<DesktopCapturerSource> sources = {
        {QStringLiteral("screen:0"), QStringLiteral("Entire screen"), thumbnail, DesktopCapturerSource::Type::Screen},
        {QStringLiteral("window:1"), QStringLiteral("Quadratic equations \u2014 Slides"), browser,
         DesktopCapturerSource::Type::Window},
        {QStringLiteral("window:2"), QStringLiteral("Lesson notes"), QImage(), DesktopCapturerSource::Type::Window},
    };
    screen_share_picker::setSourceLister([sources]() -> QCoro::Task<QList<DesktopCapturerSource>> {
        co_return QList<DesktopCapturerSource>(sources);
    });
    const auto dismissDialog = [tutor] {
        if (auto* dialog = tutor->findChild<ModalDialog*>())
            dialog->finish(ModalDialog::dismissed);
        settle(50);
    };
    runToEnd([](QPointer<RoomScreen> screen, std::function<void()> dismiss, Tour* tour) -> QCoro::Task<void> {
        QCoro::Task<std::optional<DesktopCapturerSource>> picking = screen_share_picker::pickScreenShareSource(screen);
        tour->shoot(QStringLiteral("share-picker"), screen);
        dismiss();
        co_await std::move(picking);
    }(tutor, dismissDialog, &tour));
    screen_share_picker::setSourceLister({});
    runToEnd([](QPointer<RoomScreen> screen, std::function<void()> dismiss, Tour* tour) -> QCoro::Task<void> {
        QCoro::Task<bool> asking = screen_share_picker::confirmScreenMayShowMivora(screen);
        tour->shoot(QStringLiteral("share-whole-screen-warning"), screen);
        dismiss();
        co_await std::move(asking);
    }(tutor, dismissDialog, &tour));

    MiniCallPanel mini{MiniCallPanel::Actions{}};
    MiniCallPanel::State state;
    state.tiles = miniTiles(room_stage::roomViewOf(room));
    state.isTutor = true;
    mini.resize(460, 200);
    mini.setState(state);
    mini.show();
    tour.shoot(QStringLiteral("share-mini-expanded"), &mini);
    state.collapsed = true;
    mini.resize(460, 64);
    mini.setState(state);
    tour.shoot(QStringLiteral("share-mini-collapsed"), &mini);
    mini.hide();

    // The overlay is a see-through window over the display: only the real one, under a
    // compositor, shows what the tutor sees.
    tour.written << overlay_on_desktop::shoot(tour.folder());
}

// A live lesson seen from both sides: the student's room screen that the lobby opened, and
// a tutor who joins the same room from a second client, shares a slide, draws on it and
// chats while the student raises a hand.
void shootLesson(Tour& tour, QWidget* view, RoomScreen* student, const MivoraDesktopApp& app, const QString& roomName,
                  const QString& title)
{
    auto* service = QCoreApplication::instance()->findChild<localservice::LocalService*>();
    if (!service)
        return;
    localservice::RoomGrant grant;
    grant.room = roomName;
    grant.identity = QStringLiteral("tour-tutor");
    grant.name = QStringLiteral("Nino Kapanadze");
    grant.metadata = QStringLiteral("{\"role\":\"tutor\"}");
    rtc::RoomPtr room = rtc::Room::create();
    std::shared_ptr<rtc::RoomListener> listener = room->createListener();
    auto logger = std::make_shared<SessionLogger>(QStringLiteral("tutor"), room, roomName);
    bool joined = false;
    [](rtc::RoomPtr room, QString url, QString token, bool* joined) -> QCoro::Task<void> {
        try {
            co_await room->connect(url, token);
            *joined = true;
        } catch (...) {
        }
    }(room, service->roomHubUrl().toString(), service->roomTokens().issue(grant), &joined);
    if (!waitFor([&] { return joined; }))
        return;
    auto tutor = std::make_unique<RoomScreen>(app, [](const QString&) {}, JoinedRoom(room, listener, logger), title, true);
    tutor->resize(windowSize);
    tutor->show();

    auto share = rtc::makeShared(new rtc::LocalVideoTrack(rtc::TrackSource::ScreenShare, QSize(1600, 900), 15, 2'500'000));
    [](rtc::RoomPtr room, rtc::LocalVideoTrackPtr share) -> QCoro::Task<void> {
        try {
            co_await room->localParticipant()->publishVideoTrack(share);
        } catch (...) {
        }
    }(room, share);
    share->feedFrame(sharedSlide());
    waitFor([&] { return student->stage()->strokeLayer() && tutor->stage()->strokeLayer(); });

    tapControl(tutor.get(), "annotate");
    AnnotationOverlay* layer = tutor->stage()->strokeLayer();
    QList<QPointF> circle;
    const QRectF content = contentRect(layer->size(), 16.0 / 9);
    for (int step = 0; step <= 40; ++step) {
        const double angle = step * 2 * M_PI / 40;
        circle << QPointF(content.left() + content.width() * (0.5 + 0.09 * std::cos(angle)),
                          content.top() + content.height() * (0.45 + 0.13 * std::sin(angle)));
    }
    drag(layer, circle);
    tapControl(student, "hand");
    tapControl(tutor.get(), "chat");
    sendChat(tutor.get(), QStringLiteral("Let's look at where the curve crosses the axis."));
    tapControl(student, "chat");
    sendChat(student, QStringLiteral("Is it at x = 2 and x = 3?"));
    waitFor([&] {
        return student->stage()->strokeLayer()->strokes().size() == 1 && student->chatPanel()->items().size() == 2
               && tutor->chatPanel()->items().size() == 2;
    });
    tapControl(student, "chat");
    tour.shoot(QStringLiteral("room-student-speaker"), view);
    tapControl(student, "chat");
    tour.shoot(QStringLiteral("room-student-chat"), view);
    tapControl(student, "chat");
    tapControl(student, "view");
    tour.shoot(QStringLiteral("room-student-gallery"), view);
    tapControl(student, "view");

    tour.shoot(QStringLiteral("room-tutor-chat"), tutor.get());
    tapControl(tutor.get(), "chat");
    tour.shoot(QStringLiteral("room-tutor-speaker"), tutor.get());
    tapControl(tutor.get(), "view");
    tour.shoot(QStringLiteral("room-tutor-gallery"), tutor.get());
    tapControl(tutor.get(), "view");
    shootScreenSharing(tour, tutor.get(), *room, sharedSlide());
    tutor.reset();
    waitFor([&] { return room->connectionState() == rtc::ConnectionState::Disconnected; }, 3000);
}

// The lobby of a demo account's first joinable lesson as this machine gives it: no camera and
// no microphone, so the blocked and no-device looks. The student then joins, reaches the room
// and leaves it again; for the tutor a refused join shows its error once.
void shootLobby(Tour& tour, QWidget* view, MivoraApp* root, const QString& email, const QString& password,
                const QString& name)
{
    const MivoraDesktopApp& app = root->controllers();
    runToEnd(app.auth->login(email, password));
    root->go(QStringLiteral("home"));
    const bool tutor = app.auth->user() && app.auth->user()->role == QLatin1String("tutor");
    const auto lessons = [&] { return tutor ? app.tutorGroups->lessons() : app.groups->lessons(); };
    waitFor([&] { return !lessons().isEmpty(); }, 5000);
    std::optional<GroupLesson> lesson;
    for (const GroupLesson& candidate : lessons()) {
        if (candidate.joinable() && !lesson)
            lesson = candidate;
    }
    if (!lesson) {
        std::fprintf(stderr, "tour: no joinable lesson for %s\n", qPrintable(email));
        return;
    }
    root->openLobby(lesson->id);
    LobbyScreen* lobby = nullptr;
    waitFor([&] { return (lobby = root->currentScreen()->findChild<LobbyScreen*>()) != nullptr; });
    waitFor([&] {
        return lobby->state().camAccess != lobby::Access::probing && lobby->state().micAccess != lobby::Access::probing;
    });
    tour.shoot(name, view);
    i18n::Translator& translator = i18n::Translator::instance();
    const QString language = translator.languageCode();
    translator.setLanguage(QStringLiteral("ka"));
    tour.shoot(name + QStringLiteral("-ka"), view);
    translator.setLanguage(language);

    if (!tutor) {
        lobby->findChild<lobby::JoinButton*>()->tap();
        tour.shoot(name + QStringLiteral("-room"), view, [root] { return root->screen() == QLatin1String("room"); });
        if (auto* room = qobject_cast<RoomScreen*>(root->currentScreen())) {
            shootLesson(tour, view, room, app, lesson->roomName, lesson->title);
            room->findChild<lobby::Tappable*>(QStringLiteral("leave"))->tap();
            tour.shoot(QStringLiteral("room-student-leave"), view);
            click(room->findChild<room_leave::LeaveConfirm*>()->leaveButton());
        }
        // Back in the shell, which looks as it did before the lesson: no picture of its own.
        if (!waitFor([root] { return root->screen() == QLatin1String("home"); }))
            std::fprintf(stderr, "tour: leaving the room did not go home\n");
    } else {
        GroupLesson foreign = *lesson;
        foreign.roomName = QStringLiteral("not-this-tutors-room");
        LobbyScreen refused(app, [](const QString&) {}, foreign, std::nullopt,
                            [](JoinedRoom, const QString&, bool) {});
        refused.resize(windowSize);
        refused.findChild<lobby::JoinButton*>()->tap();
        waitFor([&] { return !refused.state().joining; });
        tour.shoot(name + QStringLiteral("-error"), &refused);
        root->go(QStringLiteral("home"));
    }
    runToEnd(app.auth->logout());
}

}  // namespace

bool tour_scenes::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A picture for the tutor's shared screen: a slide with a heading and a few shapes.
QImage tour_scenes::sharedSlide()
{
    QImage slide(1600, 900, QImage::Format_ARGB32);
    slide.fill(QColor::fromRgb(0xF7F8FA));
    QPainter painter(&slide);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont heading(fonts::uiFamily);
    heading.setPixelSize(64);
    heading.setWeight(QFont::Bold);
    painter.setFont(heading);
    painter.setPen(QColor::fromRgb(0x15171A));
    painter.drawText(QRect(100, 80, 1400, 100), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Exercise 3: x\u00B2 - 5x + 6 = 0"));
    painter.setPen(QPen(QColor::fromRgb(0x2843CE), 6));
    painter.drawLine(100, 760, 1500, 760);
    painter.drawLine(800, 240, 800, 820);
    painter.setPen(QPen(QColor::fromRgb(0xE5484D), 8));
    QPainterPath parabola;
    for (int x = -300; x <= 300; x += 10) {
        const QPointF point(800 + x * 2, 700 - (x * x) / 200.0);
        x == -300 ? parabola.moveTo(point) : parabola.lineTo(point);
    }
    painter.drawPath(parabola);
    return slide;
}

// A drag over a widget, as the mouse gives it.
void tour_scenes::drag(QWidget* target, const QList<QPointF>& points)
{
    const auto send = [target](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, points.constFirst(), Qt::LeftButton);
    for (const QPointF& point : points.mid(1))
        send(QEvent::MouseMove, point, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.constLast(), Qt::NoButton);
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], overlay_on_desktop::argument) == 0)
        return overlay_on_desktop::run(argc, argv, QString::fromLocal8Bit(argv[2]));
    // Offscreen, on a 1920 x 1080 display, so the window comes up at the size a user on a
    // common monitor sees (the offscreen platform's own display is only 800 x 600).
    QTemporaryDir platformFolder;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = platformFolder.filePath(QStringLiteral("display.json"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"screens": [{"name": "tour", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    }
    // The tour switches languages and signs in; none of that may stay in the user's own
    // settings, so it keeps its settings in a folder of its own.
    QTemporaryDir settingsFolder;
    qputenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit());
    QApplication application(argc, argv);

    QStringList args = application.arguments().mid(1);
    const bool check = args.removeAll(QStringLiteral("--check")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--size")); at >= 0 && at + 1 < args.size()) {
        const QStringList parts = args.at(at + 1).split(u'x');
        const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
        if (size.width() < 880 || size.height() < 600) {
            std::fprintf(stderr, "mivora-tour: --size takes WIDTHxHEIGHT, at least 880x600\n");
            return 2;
        }
        windowSize = size;
        args.remove(at, 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: mivora-tour [--check] [--size WxH] OUTDIR\n");
        return 2;
    }
    QDir().mkpath(args.first());
    QTemporaryDir data;
    Tour tour(args.first());

    // The boot splash shows only for a moment at start-up, so it is rendered on its own.
    BootSplash splash;
    splash.resize(windowSize);
    tour.shoot(QStringLiteral("boot-splash"), &splash);

    QWidget view;
    view.resize(windowSize);
    int code = -1;
    [](QWidget* view, QString dataFolder, int* code) -> QCoro::Task<void> {
        const QStringList arguments{QStringLiteral("--data"), dataFolder};
        *code = co_await mivoraMain(view, arguments, QString::fromUtf8(MIVORA_DATA_DIR));
    }(&view, data.path(), &code);
    while (code < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (code != 0)
        return code;
    // Start-up sizes the window for the display; the size asked for comes after it, once the
    // window manager's own steps are done.
    waitFor([&view] { return view.isVisible(); }, 5000);
    settle(200);
    view.resize(windowSize);

    auto* root = view.findChild<MivoraApp*>();
    AuthController* auth = root->controllers().auth;
    shootWelcomeAndSheets(tour, &view, root, data.path());

    // A file for the composer to hold while the messages page is shot.
    const QString waitingFile = QDir(data.path()).filePath(QStringLiteral("Essay draft.docx"));
    QFile essay(waitingFile);
    if (essay.open(QIODevice::WriteOnly))
        essay.write(QByteArray(48 * 1024, 'e'));
    essay.close();

    shootShell(tour, &view, root, QStringLiteral("ana@mivora.test"), QStringLiteral("demo-student-1"), waitingFile,
               QStringLiteral("shell-student"));
    shootShell(tour, &view, root, QStringLiteral("tutor@mivora.test"), QStringLiteral("demo-tutor-1"), waitingFile,
               QStringLiteral("shell-tutor"));
    runToEnd(auth->login(QStringLiteral("tutor@mivora.test"), QStringLiteral("demo-tutor-1")));
    shootMessagesEmpty(tour, root->controllers(), QStringLiteral("messages-empty"));
    runToEnd(auth->logout());
    shootLobby(tour, &view, root, QStringLiteral("ana@mivora.test"), QStringLiteral("demo-student-1"),
               QStringLiteral("lobby-student"));
    shootLobby(tour, &view, root, QStringLiteral("tutor@mivora.test"), QStringLiteral("demo-tutor-1"),
               QStringLiteral("lobby-tutor"));

    auth->settle(AuthStatus::authenticated,
                 AppUser{QStringLiteral("admin-1"), QStringLiteral("admin@mivora.local"), QStringLiteral("Admin"), {},
                         QStringLiteral("admin")});
    root->go(QStringLiteral("home"));  // as a finished sign-in sheet does
    tour.shoot(QStringLiteral("admin-block"), &view);

    if (check) {
        QHash<QByteArray, QString> seen;  // picture digest -> the first picture with it
        for (const QString& path : tour.written) {
            const QImage picture(path);
            if (isBlank(picture)) {
                std::fprintf(stderr, "tour: %s is blank\n", qPrintable(path));
                return 1;
            }
            const QString& same = seen.value(digest(picture));
            if (!same.isEmpty()) {
                std::fprintf(stderr, "tour: %s is the same picture as %s\n", qPrintable(path), qPrintable(same));
                return 1;
            }
            seen.insert(digest(picture), path);
        }
    }
    std::printf("tour: wrote %lld pictures to %s\n", static_cast<long long>(tour.written.size()),
                qPrintable(args.first()));
    return 0;
}
