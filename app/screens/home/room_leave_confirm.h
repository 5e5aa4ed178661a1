#pragma once

#include <QWidget>
#include <functional>

class HoverButton;

namespace room_leave {

// A pill button with a text on it: the room's own buttons on dark ground.
HoverButton* textButton(const QString& text, const QColor& fill, const QColor& textColour, std::function<void()> onTap,
                        QWidget* parent = nullptr);

// Asks whether to leave the lesson: a dimmed layer over the whole room screen with a card
// in its middle. The layer itself does nothing when clicked, but keeps clicks from what lies
// below.
class LeaveConfirm : public QWidget {
    Q_OBJECT

public:
    LeaveConfirm(std::function<void()> onStay, std::function<void()> onLeave, QWidget* parent = nullptr);

    HoverButton* stayButton() const { return stay; }
    HoverButton* leaveButton() const { return leave; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    HoverButton* stay;
    HoverButton* leave;
};

}  // namespace room_leave
