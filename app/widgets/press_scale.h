#pragma once

#include <QDateTime>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class ScaleEffect;

// Press feedback for a tappable area: the child shrinks to 96 % while pressed and springs back
// on release. A quick tap still shows the pressed look for at least 100 ms; a cancelled press
// (released outside, hidden, disabled) springs back at once. Without an onTap it is inert.
// The whole area takes taps, the child's transparent parts included; the child itself
// receives no mouse events. While it has a tap Tab reaches it, and Enter or Space taps it
// with the same pressed look.
class PressScale : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal pressedScale = 0.96;
    static constexpr int minimumPressMs = 100;
    static constexpr int pressInMs = 70;
    static constexpr int releaseOutMs = 140;

    explicit PressScale(QWidget* child = nullptr, QWidget* parent = nullptr);

    // Takes ownership; the child fills the area.
    void setChild(QWidget* child);
    QWidget* child() const { return content; }

    void setOnTap(std::function<void()> onTap);
    bool isInert() const { return !onTap; }

    bool isPressed() const { return pressed; }
    // The scale the child is drawn at now (animated toward 0.96 or 1.0).
    qreal currentScale() const;
    // How long an early release keeps the pressed look, or -1 when no release is pending.
    int pendingReleaseMs() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void press();
    void release(bool cancelled);
    void runTap();
    void setPressed(bool value);

    QWidget* content = nullptr;
    ScaleEffect* effect = nullptr;
    std::function<void()> onTap;
    bool pressed = false;
    std::optional<QDateTime> pressedAt;
    QTimer releaseTimer;
    QVariantAnimation scaleAnimation;
};
