#pragma once

#include <QWidget>

class NotificationsController;
class QVBoxLayout;

namespace notifications_popover {

// How long ago a notification was made, against the clock's now: "just now" for a
// missing time (0 or less) and for anything under a minute (a time in the future too),
// then whole minutes, hours, "yesterday" for one whole day, days up to six, then weeks.
QString _when(qint64 createdAtMs);

}  // namespace notifications_popover

// The panel of the user's notifications that the shell shows beside the sidebar. It reads
// everything from the notifications controller and redraws on its changes: the header
// with the unread count and "mark all", then the list (newest first, scrolling past the
// panel's height) or an empty state. A tap on a row marks it read.
//
// Controls are named for tests: "newCount" (the pill), "markAll", "emptyTitle",
// "emptyBody", and one "notificationRow" per notification with the property
// "notificationId", holding the labels "title", "body" and "time".
class NotificationsPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 372;
    static constexpr int maxHeight = 462;
    // The soft shadow is drawn inside the widget, this wide around the panel.
    static constexpr int shadowMargin = 12;

    // The controller must outlive the panel.
    explicit NotificationsPopover(NotificationsController& controller, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    QWidget* buildHeader(int unread);
    QWidget* buildList(const QString& reader, int room);
    void markAll();

    NotificationsController& controller;
    QVBoxLayout* frame;
    QWidget* content = nullptr;
};
