#include "app/screens/shell/shell_screen.h"

#include "app/auth/auth_controller.h"
#include "app/chats/chats_controller.h"
#include "app/common/dropped_failures.h"
#include "app/groups/group_colours.h"
#include "app/groups/groups_controller.h"
#include "app/notifications/notifications_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/shell/billing_page.h"
#include "app/screens/shell/calendar_page.h"
#include "app/screens/shell/messages_page.h"
#include "app/screens/shell/notifications_popover.h"
#include "app/screens/shell/shell_sidebar.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/tutor/tutor_billing_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "app/updates/update_service.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/keyboard_navigation.h"
#include "platform/i18n/translator.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Where the popover sits: its panel's left edge this far from the screen's left edge (just
// right of the sidebar), its bottom edge this far above the screen's bottom edge.
constexpr int popoverLeft = 264;
constexpr int popoverBottomGap = 68;

// Over the whole shell while the popover shows: a tap anywhere outside the popover closes it.
class DismissLayer : public QWidget {
public:
    DismissLayer(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("notificationsLayer"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        onTap();
    }

private:
    std::function<void()> onTap;
};

QCoro::Task<void> checkUpdates(QPointer<ShellScreen> screen)
{
    if (!screen)
        co_return;
    // The notice goes to the window the screen was in when the check began.
    const QPointer<QWidget> noticeArea = screen->window();
    bool found = false;
    try {
        found = co_await UpdateService::checkNow();
    } catch (...) {
        found = false;
    }
    if (!found && screen && noticeArea)
        SnackBar::show(noticeArea, i18n::tr(UpdateService::unavailableOnThisSystem() ? QStringLiteral("updates.unavailable")
                                                                                     : QStringLiteral("updates.failed")));
}

QCoro::Task<void> signOut(AuthController* auth, QPointer<ShellScreen> screen, GoFn go)
{
    try {
        co_await auth->logout();
        if (screen)
            go(QStringLiteral("splash"));
    } catch (...) {
        // A failed sign-out leaves the shell as it was.
        dropped::logFailure("Signing out");
    }
}

template <typename Group>
CalendarGroupMetaMap metaOf(const QList<Group>& groups)
{
    CalendarGroupMetaMap meta;
    for (const Group& group : groups)
        meta.insert(group.id, CalendarGroupMeta{group.name, colourFor(group.colour), group.level, group.tutor,
                                                group.enrolledCount});
    return meta;
}

}  // namespace

namespace shell_screen {

ShellUser shellUser(const std::optional<AppUser>& user)
{
    ShellUser out;
    if (!user)
        return out;
    out.tutor = user->role == QLatin1String("tutor");
    out.displayName = user->displayName.trimmed().isEmpty() ? user->email : user->fullName();
    out.firstName = user->firstWord();
    if (out.firstName.isEmpty()) {
        const qsizetype blank = out.displayName.indexOf(QLatin1Char(' '));
        out.firstName = blank < 0 ? out.displayName : out.displayName.left(blank);
    }
    out.photoUrl = user->photoURL;
    return out;
}

}  // namespace shell_screen

ShellScreen::ShellScreen(const MivoraDesktopApp& app, GoFn go, OpenLobbyFn openLobby, QWidget* parent)
    : QWidget(parent)
    , app(app)
    , go(std::move(go))
    , openLobby(std::move(openLobby))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QPointer<ShellScreen> self(this);
    ShellSidebarActions actions;
    actions.hide = [this] { hideSidebar(); };
    actions.selectPage = [this](const QString& name) { selectPage(name); };
    actions.flipPopover = [this] { flipPopover(); };
    actions.checkUpdates = [self] { checkUpdates(self); };
    actions.signOut = [self, auth = app.auth, go = this->go] { signOut(auth, self, go); };
    sidebar = new ShellSidebar(sidebarValues(), std::move(actions), this);
    row->addWidget(sidebar);

    auto* column = new QWidget(this);
    pageColumn = new QVBoxLayout(column);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    showSidebarLine = new QWidget(column);
    auto* line = new QHBoxLayout(showSidebarLine);
    line->setContentsMargins(10, 8, 10, 0);
    showSidebarButton = new IconHoverButton(icons::panelLeft, [this] { showSidebar(); }, 30, 18,
                                            palette::lightBorder, QString(), showSidebarLine);
    showSidebarButton->setObjectName(QStringLiteral("showSidebar"));
    line->addWidget(showSidebarButton);
    line->addStretch();
    pageColumn->addWidget(showSidebarLine);
    row->addWidget(column, 1);

    connect(app.auth, &AuthController::changed, this, &ShellScreen::redraw);
    connect(app.chats, &DataController::changed, this, &ShellScreen::redraw);
    connect(app.notifications, &DataController::changed, this, &ShellScreen::redraw);
    connect(app.tutorBilling, &DataController::changed, this, [this] {
        if (isTutor())
            redraw();
    });
    const auto groupsChanged = [this](bool tutorsGroups) {
        return [this, tutorsGroups] {
            if (_page == QLatin1String("calendar") && isTutor() == tutorsGroups)
                redraw();
        };
    };
    connect(app.groups, &DataController::changed, this, groupsChanged(false));
    connect(app.tutorGroups, &DataController::changed, this, groupsChanged(true));
    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &ShellScreen::redraw);

    redraw();
}

bool ShellScreen::isTutor() const { return shell_screen::shellUser(app.auth->user()).tutor; }

std::optional<StudentGroup> ShellScreen::groupFor(const QString& groupId) const
{
    if (isTutor()) {
        if (const auto group = app.tutorGroups->groupById(groupId))
            return *group;
        return std::nullopt;
    }
    return app.groups->groupById(groupId);
}

QString ShellScreen::groupNameFor(const QString& groupId) const
{
    const auto group = groupFor(groupId);
    return group ? group->name : QString();
}

QString ShellScreen::levelFor(const QString& groupId) const
{
    const auto group = groupFor(groupId);
    return group ? group->level : QString();
}

CalendarInputs ShellScreen::calendarInputs() const
{
    const shell_screen::ShellUser user = shell_screen::shellUser(app.auth->user());
    if (user.tutor)
        return {true, user.firstName, app.tutorGroups->lessons(), metaOf(app.tutorGroups->groups())};
    return {false, user.firstName, app.groups->lessons(), metaOf(app.groups->groups())};
}

ShellSidebarValues ShellScreen::sidebarValues() const
{
    const shell_screen::ShellUser user = shell_screen::shellUser(app.auth->user());
    ShellSidebarValues values;
    values.tutor = user.tutor;
    values.page = _page;
    values.displayName = user.displayName;
    values.photoUrl = user.photoUrl;
    values.chatUnread = app.chats->unreadCount();
    values.notificationUnread = app.notifications->unreadCount();
    if (user.tutor) {
        if (const auto plan = app.tutorBilling->currentPlan())
            values.planName = plan->name;
    }
    values.popoverOpen = notificationsOpen;
    return values;
}

void ShellScreen::redraw()
{
    const ShellSidebarValues values = sidebarValues();
    sidebar->setValues(values);
    sidebar->setVisible(sidebarOpen);
    showSidebarLine->setVisible(!sidebarOpen);
    showSidebarButton->setTooltipText(i18n::tr(QStringLiteral("shell.showSidebar")));
    redrawPage(values.tutor);
    redrawNotificationsLayer();
}

void ShellScreen::redrawPage(bool tutor)
{
    if (pageBody && pageBodyName == _page) {
        if (auto* calendar = qobject_cast<CalendarPage*>(pageBody)) {
            CalendarInputs inputs = calendarInputs();
            calendar->setContent(inputs.isTutor, inputs.firstName, std::move(inputs.lessons),
                                 std::move(inputs.groupMeta));
        }
        return;
    }
    if (pageBody) {
        pageBody->hide();
        pageBody->deleteLater();
    }
    pageBody = buildPage(tutor);
    pageBodyName = _page;
    pageColumn->addWidget(pageBody, 1);
}

QWidget* ShellScreen::buildPage(bool tutor)
{
    const QPointer<ShellScreen> self(this);
    if (_page == QLatin1String("messages"))
        return new MessagesPage([self](const QString& id) { return self ? self->levelFor(id) : QString(); },
                                *app.chats, *app.auth);
    if (_page == QLatin1String("billing"))
        return new BillingPage(tutor, [self](const QString& id) { return self ? self->groupNameFor(id) : QString(); },
                               *app.payments, *app.tutorBilling);
    CalendarInputs inputs = calendarInputs();
    return new CalendarPage(inputs.isTutor, inputs.firstName, std::move(inputs.lessons), std::move(inputs.groupMeta),
                            openLobby);
}

void ShellScreen::redrawNotificationsLayer()
{
    const bool shown = notificationsOpen && sidebarOpen;
    if (!shown) {
        if (notificationsLayer) {
            notificationsLayer->hide();
            notificationsLayer->deleteLater();
            notificationsLayer = nullptr;
        }
        if (popover) {
            popover->hide();
            popover->deleteLater();
            popover = nullptr;
        }
        return;
    }
    if (!notificationsLayer) {
        notificationsLayer = new DismissLayer(
            [this] {
                notificationsOpen = false;
                redraw();
            },
            this);
        popover = new NotificationsPopover(*app.notifications, this);
        keyboard::addLayer(popover, [this] {
            notificationsOpen = false;
            redraw();
        });
        // The panel grows and shrinks with its list; this runs after it has redrawn, so
        // its bottom edge stays where it belongs.
        connect(app.notifications, &DataController::changed, popover, [this] { placeNotificationsLayer(); });
        notificationsLayer->show();
        popover->show();
    }
    placeNotificationsLayer();
}

void ShellScreen::placeNotificationsLayer()
{
    if (!notificationsLayer)
        return;
    notificationsLayer->setGeometry(rect());
    notificationsLayer->raise();
    const int margin = NotificationsPopover::shadowMargin;
    popover->move(popoverLeft - margin, height() - popoverBottomGap - popover->height() + margin);
    popover->raise();
}

void ShellScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNotificationsLayer();
}

void ShellScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), palette::pageGrey);
}

void ShellScreen::hideSidebar()
{
    // The popover's request stays: it shows again with the sidebar.
    sidebarOpen = false;
    redraw();
}

void ShellScreen::showSidebar()
{
    sidebarOpen = true;
    redraw();
}

void ShellScreen::selectPage(const QString& name)
{
    _page = name;
    notificationsOpen = false;
    redraw();
}

void ShellScreen::flipPopover()
{
    notificationsOpen = !notificationsOpen;
    redraw();
}
