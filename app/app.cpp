#include "app/app.h"

#include "app/auth/auth_controller.h"
#include "app/chats/chats_controller.h"
#include "app/common/dropped_failures.h"
#include "app/first_frame.h"
#include "app/groups/groups_controller.h"
#include "app/notifications/notifications_controller.h"
#include "app/payments/payments_controller.h"
#include "app/room/annotation_window.h"
#include "app/screens/auth/splash_screen.h"
#include "app/screens/home/lobby_screen.h"
#include "app/screens/home/room_screen.h"
#include "app/screens/shell/shell_screen.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/widgets/fade_switcher.h"
#include "app/widgets/keyboard_navigation.h"
#include "app/widgets/progress_spinner.h"
#include "app/widgets/s_button.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Finds the lesson and group of the open lobby in the controller of the user's own role,
// and hands them on again whenever that controller's lists change.
class LobbyGate : public QWidget {
public:
    LobbyGate(const MivoraDesktopApp& app, GoFn go, QString lessonId, bool isTutor, OpenRoomFn openRoom,
              QWidget* parent)
        : QWidget(parent)
        , app(app)
        , lessonId(std::move(lessonId))
        , isTutor(isTutor)
    {
        auto [lesson, group] = find();
        lobby = new LobbyScreen(app, std::move(go), lesson, group, std::move(openRoom), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(lobby);
        DataController* source = isTutor ? static_cast<DataController*>(app.tutorGroups) : app.groups;
        connect(source, &DataController::changed, this, [this] {
            auto [lesson, group] = find();
            lobby->setLesson(lesson, group);
        });
    }

private:
    std::pair<std::optional<GroupLesson>, std::optional<StudentGroup>> find() const
    {
        std::optional<GroupLesson> lesson;
        std::optional<StudentGroup> group;
        if (isTutor) {
            lesson = app.tutorGroups->lessonById(lessonId);
            if (lesson) {
                for (const TutorGroup& candidate : app.tutorGroups->groups()) {
                    if (candidate.id == lesson->groupId) {
                        group = candidate;
                        break;
                    }
                }
            }
        } else {
            for (const GroupLesson& candidate : app.groups->lessons()) {
                if (candidate.id == lessonId) {
                    lesson = candidate;
                    break;
                }
            }
            if (lesson) {
                for (const StudentGroup& candidate : app.groups->groups()) {
                    if (candidate.id == lesson->groupId) {
                        group = candidate;
                        break;
                    }
                }
            }
        }
        return {lesson, group};
    }

    MivoraDesktopApp app;
    QString lessonId;
    bool isTutor;
    LobbyScreen* lobby;
};

// The role the screens and controllers go by: a user without one is a student.
QString roleOf(const std::optional<AppUser>& user)
{
    const QString role = user ? user->role : QString();
    return role.isEmpty() ? QStringLiteral("student") : role;
}

// A window that is never drawn (minimised from the start) holds the sidebar's controllers
// back this long at most.
constexpr std::chrono::seconds undrawnFrameWait{1};

QCoro::Task<void> signOutFromBlock(AuthController* auth, QPointer<QWidget> screen, GoFn go)
{
    try {
        co_await auth->logout();
    } catch (...) {
        co_return;  // the notice stays as it was
    }
    if (screen)
        go(QStringLiteral("splash"));
}

}  // namespace

MivoraApp::MivoraApp(QWidget* parent)
    : QWidget(parent)
    , switcher(new FadeSwitcher(this))
{
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(switcher);
    keyboard::install();
    rebuild();
}

MivoraApp::MivoraApp(const MivoraDesktopApp& app, QWidget* parent)
    : MivoraApp(parent)
{
    start(app);
}

void MivoraApp::start(const MivoraDesktopApp& controllers)
{
    if (app.auth)
        return;
    app = controllers;
    connect(app.auth, &AuthController::changed, this, &MivoraApp::rebuild);
    rebuild();
}

QWidget* MivoraApp::currentScreen() const { return switcher->current(); }

void MivoraApp::go(const QString& screen)
{
    _screen = screen;
    rebuild();
}

void MivoraApp::openLobby(const QString& id)
{
    lessonId = id;
    _screen = QStringLiteral("lobby");
    rebuild();
}

void MivoraApp::openRoom(JoinedRoom joined, const QString& title, bool isTutor)
{
    joinedRoom = std::move(joined);
    roomTitle = title;
    this->isTutor = isTutor;
    _screen = QStringLiteral("room");
    rebuild();
    if (!joinedRoom.empty())
        dropped::detach(releaseJoinedRoom(std::exchange(joinedRoom, {})), "Releasing a room no screen took");
}

void MivoraApp::rebuild()
{
    // Without the controllers the session is not even being restored yet: the boot splash.
    if (!app.auth) {
        showBootSplash();
        return;
    }
    const AuthStatus status = app.auth->status();
    const QString role = roleOf(app.auth->user());

    applyControllers(role);

    if (status == AuthStatus::unknown && !initialised) {
        showBootSplash();
        return;
    }
    if (!initialised) {
        initialised = true;
        _screen = status == AuthStatus::authenticated ? QStringLiteral("home") : QStringLiteral("splash");
    }
    if (status != AuthStatus::authenticated && _screen != QLatin1String("splash"))
        _screen = QStringLiteral("splash");

    if (!watchingAnnotation) {
        watchingAnnotation = true;
        connect(&AnnotationWindowController::instance(), &AnnotationWindowController::activeChanged, this,
                &MivoraApp::applyBackground);
    }
    applyBackground();

    const QString key = _screen + QLatin1Char('-') + role + QLatin1Char('-') + lessonId;
    if (key == _shownKey)
        return;
    // The boot splash is not one of the switcher's screens: the first screen replaces it
    // at once, and only later changes of screen fade.
    const bool afterBootSplash = _shownKey.isEmpty();
    _shownKey = key;
    switcher->setCurrent(body(role), !afterBootSplash);
}

void MivoraApp::showBootSplash()
{
    if (!bootSplashShown) {
        bootSplashShown = true;
        switcher->setCurrent(new BootSplash, false);
    }
}

void MivoraApp::applyControllers(const QString& role)
{
    const std::optional<AppUser>& user = app.auth->user();
    if (app.auth->status() != AuthStatus::authenticated || !user || user->uid.isEmpty()) {
        const QList<DataController*> all = {app.groups, app.tutorGroups,   app.chats,
                                            app.notifications, app.payments, app.tutorBilling};
        for (DataController* controller : all) {
            // Stopping notifies, so it waits until the frame being built is done.
            if (controller->uid())
                QTimer::singleShot(0, controller, &DataController::stop);
        }
        return;
    }
    if (role == QLatin1String("admin"))
        return;
    if (role == QLatin1String("tutor"))
        app.tutorGroups->start(user->uid);
    else
        app.groups->start(user->uid, user->email);
    const DataController* money = role == QLatin1String("tutor") ? static_cast<DataController*>(app.tutorBilling)
                                                                  : app.payments;
    if (app.chats->uid() != user->uid || app.notifications->uid() != user->uid || money->uid() != user->uid)
        startSidebarControllersAfterFrame();
}

// The first screen, the calendar, needs only the groups and their lessons. The chats,
// notifications and payments fill in the sidebar's counts and pages of their own, so they
// start once the window has drawn a frame after the change: with years of data their first
// reads do not hold up the calendar. A hidden window draws nothing to wait for.
void MivoraApp::startSidebarControllersAfterFrame()
{
    if (sidebarControllersPending)
        return;
    sidebarControllersPending = true;
    // Connections rather than a suspended coroutine: a program that ends before the frame
    // takes them away with the window, where a coroutine's frame would be left behind.
    auto* frame = new FirstFrame(this);
    frame->setParent(this);
    connect(
        frame, &FirstFrame::passedNow, this,
        [this, frame] {
            frame->deleteLater();
            sidebarControllersPending = false;
            startSidebarControllers();
        },
        Qt::SingleShotConnection);
    // The frame's own timer, not a free single shot, which would outlive a program ending first.
    auto* undrawn = new QTimer(frame);
    undrawn->setSingleShot(true);
    connect(undrawn, &QTimer::timeout, frame, &FirstFrame::passedNow);
    undrawn->start(undrawnFrameWait);
    frame->windowPrepared();
}

// For the user signed in now, who may have changed while the frame was drawn.
void MivoraApp::startSidebarControllers()
{
    const std::optional<AppUser>& user = app.auth->user();
    if (app.auth->status() != AuthStatus::authenticated || !user || user->uid.isEmpty())
        return;
    const QString role = roleOf(user);
    if (role == QLatin1String("admin"))
        return;
    app.chats->start(user->uid);
    app.notifications->start(user->uid);
    if (role == QLatin1String("tutor"))
        app.tutorBilling->start(user->uid);
    else
        app.payments->start(user->uid);
}

QWidget* MivoraApp::body(const QString& role)
{
    const GoFn go = [self = QPointer<MivoraApp>(this)](const QString& name) {
        if (self)
            self->go(name);
    };
    const OpenLobbyFn openLobby = [self = QPointer<MivoraApp>(this)](const QString& id) {
        if (self)
            self->openLobby(id);
    };
    const OpenRoomFn openRoom = [self = QPointer<MivoraApp>(this)](JoinedRoom joined, const QString& title,
                                                                   bool isTutor) {
        if (self)
            self->openRoom(std::move(joined), title, isTutor);
        else
            dropped::detach(releaseJoinedRoom(std::move(joined)), "Releasing a room no screen took");
    };

    if (role == QLatin1String("admin") && _screen != QLatin1String("splash"))
        return new AdminBlockScreen(app, go);
    if (_screen == QLatin1String("splash"))
        return new SplashScreen(app, go);
    if (_screen == QLatin1String("home"))
        return new ShellScreen(app, go, openLobby);
    if (_screen == QLatin1String("lobby"))
        return new LobbyGate(app, go, lessonId, role == QLatin1String("tutor"), openRoom, nullptr);
    if (_screen == QLatin1String("room")) {
        if (joinedRoom.complete())
            return new RoomScreen(app, go, std::exchange(joinedRoom, {}), roomTitle, isTutor);
        return new ShellScreen(app, go, openLobby);
    }
    return new SplashScreen(app, go);
}

void MivoraApp::applyBackground()
{
    // While the annotation overlay covers the display the window must let it show through.
    const bool transparent = AnnotationWindowController::instance().active();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, transparent ? Qt::transparent : Qt::white);
    setPalette(palette);
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    // The top-level window needs an alpha channel too; it takes effect when the overlay's
    // window steps re-create the native window with their new flags.
    if (window() != this)
        window()->setAttribute(Qt::WA_TranslucentBackground, transparent);
}

namespace {

// The logo, drawn from its vector picture at whatever size the layout gives it.
class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent), picture(platform::assetsDir() + QStringLiteral("/images/logo.svg"))
    {
        setObjectName(QStringLiteral("logo"));
        setAccessibleName(QStringLiteral("Mivora"));
        QSizeF size = picture.isValid() ? QSizeF(picture.defaultSize()) : QSizeF(220, 96);
        size.scale(220, 96, Qt::KeepAspectRatio);
        setFixedSize(size.toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!picture.isValid())
            return;
        QPainter painter(this);
        picture.render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer picture;
};

}  // namespace

BootSplash::BootSplash(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, palette::brand);
    setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new Logo(this), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(new ProgressSpinner(Qt::white, 32, 3.5, this), 0, Qt::AlignHCenter);
    layout->addStretch();
}

AdminBlockScreen::AdminBlockScreen(const MivoraDesktopApp& app, GoFn go, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch();

    auto* icon = new QLabel(QString(QChar(0xE11D)), this);
    icon->setFont(icons::iconFont(44));
    icon->setStyleSheet(QStringLiteral("color: %1").arg(palette::brandDark.name()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(20);

    auto* title = new QLabel(i18n::tr("tutor.adminBlock.title"), this);
    T::display(600, 24).applyTo(title);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(10);

    // Centred by stretches rather than by the layout's alignment: an aligned item gets its
    // one-line preferred height, and the wrapped text would be cut.
    auto* body = new QLabel(i18n::tr("tutor.adminBlock.body"), this);
    body->setObjectName(QStringLiteral("adminBlockBody"));
    T::sans(15, 400, palette::secondaryText, 1.45).applyTo(body);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setMaximumWidth(440);
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addStretch();
    bodyRow->addWidget(body, 1);
    bodyRow->addStretch();
    layout->addLayout(bodyRow);
    layout->addSpacing(28);

    AuthController* auth = app.auth;
    auto* signOut = new SButton(i18n::tr("profile.signOut"), this);
    signOut->setVariant(QStringLiteral("outline"));
    signOut->setIcon(0xE10E);
    signOut->setOnTap([this, auth, go] { signOutFromBlock(auth, this, go); });
    layout->addWidget(signOut, 0, Qt::AlignHCenter);
    layout->addStretch();
}
