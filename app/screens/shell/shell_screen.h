#pragma once

#include "app/auth/app_user.h"
#include "app/desktop_app.h"
#include "app/groups/student_group.h"
#include "app/routing.h"
#include "app/screens/shell/calendar_page.h"

#include <QString>
#include <QWidget>
#include <optional>

class IconHoverButton;
class NotificationsPopover;
class ShellSidebar;
struct ShellSidebarValues;
class QVBoxLayout;

namespace shell_screen {

// What the shell shows of the signed-in user; without a user, a student with empty names.
struct ShellUser {
    bool tutor = false;
    // The full name when the stored name has any text, else the e-mail.
    QString displayName;
    // For the calendar's greeting: the name's first word, else the display name up to its
    // first blank.
    QString firstName;
    QString photoUrl;
};

ShellUser shellUser(const std::optional<AppUser>& user);

}  // namespace shell_screen

// What the calendar page is built from: the user's own controller's lessons and groups.
struct CalendarInputs {
    bool isTutor = false;
    QString firstName;
    QList<GroupLesson> lessons;
    CalendarGroupMetaMap groupMeta;
};

// The signed-in user's main screen outside a lesson: the sidebar, one page beside it
// ("calendar", "messages" or "billing") and, on request, the notifications popover over
// both. It redraws whenever the sign-in state, the chats, the notifications, the tutor's
// billing, the language or (while the calendar shows) the user's groups change. Every new
// shell starts on the calendar with the sidebar shown and the popover closed.
class ShellScreen : public QWidget {
    Q_OBJECT

public:
    ShellScreen(const MivoraDesktopApp& app, GoFn go, OpenLobbyFn openLobby, QWidget* parent = nullptr);

    QString page() const { return _page; }
    bool isSidebarOpen() const { return sidebarOpen; }
    // Requested open; it shows only while the sidebar does too.
    bool isNotificationsOpen() const { return notificationsOpen; }
    QWidget* pageWidget() const { return pageBody; }

    // Look-ups by group id in the user's own groups controller (a student's invitations
    // included); empty for a group the user does not have.
    QString groupNameFor(const QString& groupId) const;
    QString levelFor(const QString& groupId) const;
    // A tutor's groups and lessons, else a student's enrolled groups (never the invitations)
    // and lessons.
    CalendarInputs calendarInputs() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isTutor() const;
    std::optional<StudentGroup> groupFor(const QString& groupId) const;
    ShellSidebarValues sidebarValues() const;
    void redraw();
    void redrawPage(bool tutor);
    QWidget* buildPage(bool tutor);
    void redrawNotificationsLayer();
    void placeNotificationsLayer();

    void hideSidebar();
    void showSidebar();
    void selectPage(const QString& name);
    void flipPopover();

    MivoraDesktopApp app;
    GoFn go;
    OpenLobbyFn openLobby;

    QString _page = QStringLiteral("calendar");
    bool sidebarOpen = true;
    bool notificationsOpen = false;

    ShellSidebar* sidebar = nullptr;
    QWidget* showSidebarLine = nullptr;
    IconHoverButton* showSidebarButton = nullptr;
    QVBoxLayout* pageColumn = nullptr;
    QWidget* pageBody = nullptr;
    QString pageBodyName;
    QWidget* notificationsLayer = nullptr;
    NotificationsPopover* popover = nullptr;
};
