#pragma once

#include <QWidget>
#include <functional>

namespace lobby {

// A lobby control that runs its action on a left click released inside it (or Enter or
// Space once Tab has reached it), and shows the hand pointer only while it would.
class Tappable : public QWidget {
    Q_OBJECT

public:
    explicit Tappable(QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    // A control that does not react keeps its look but ignores clicks.
    void setReacts(bool reacts);
    bool reacts() const { return reacting; }
    // What a click does (also for tests and keyboard-less callers).
    void tap();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap;
    bool reacting = true;
    bool pressed = false;
};

}  // namespace lobby
