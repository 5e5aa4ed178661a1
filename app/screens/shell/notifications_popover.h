#pragma once

#include <QWidget>

class NotificationsController;

// The panel of the user's notifications that the shell shows beside the sidebar. The list
// comes with the notifications data; until then the panel shows its title only.
class NotificationsPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 372;
    static constexpr int maxHeight = 462;
    // The soft shadow is drawn inside the widget, this wide around the panel.
    static constexpr int shadowMargin = 12;

    explicit NotificationsPopover(NotificationsController& controller, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
