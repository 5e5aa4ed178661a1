#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// What the sidebar shows; the shell computes all of it on every redraw.
struct ShellSidebarValues {
    bool tutor = false;
    QString page;
    QString displayName;
    QString photoUrl;
    // Chats with unread messages.
    int chatUnread = 0;
    int notificationUnread = 0;
    bool popoverOpen = false;
    // The tutor's current plan; empty for a student.
    QString planName;

    bool operator==(const ShellSidebarValues&) const = default;
};

// What the sidebar's controls do; the shell owns the state they change.
struct ShellSidebarActions {
    std::function<void()> hide;
    std::function<void(const QString& page)> selectPage;
    std::function<void()> flipPopover;
    std::function<void()> checkUpdates;
    std::function<void()> signOut;
};

namespace shell_sidebar {

// The service's web page for the user's role: siteOrigin + "/tutor/" or "/student/" + page.
QUrl webPageAddress(bool tutor, const QString& page);
// Opens that page in the system browser; a refusal or failure is ignored.
void openWeb(bool tutor, const QString& page);
// The user card's initials: the first user-perceived characters of the first two words,
// upper-cased; "·" for a name without words.
QString initials(const QString& displayName);

}  // namespace shell_sidebar

// The shell's left column: logo and language switch, the in-app pages, the links to the
// service's web pages, notifications, billing, the update check and the user card with
// sign-out. Every control is named (objectName) after what it opens: "nav.calendar",
// "nav.messages", "nav.notifications", "nav.billing", "nav.checkUpdates", "web.<page>",
// "languageSwitch", "hideSidebar", "signOut".
class ShellSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 248;

    ShellSidebar(ShellSidebarValues values, ShellSidebarActions actions, QWidget* parent = nullptr);

    // Redraws when the values or the language differ from those on show.
    void setValues(ShellSidebarValues values);
    const ShellSidebarValues& values() const { return shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    QWidget* build();

    ShellSidebarValues shown;
    QString shownLanguage;
    ShellSidebarActions actions;
    QVBoxLayout* frame;
    QWidget* content = nullptr;
};
