#pragma once

#include <QColor>
#include <QMargins>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

// The clickable box the workspace screens are built from: a rounded background that may
// change colour under the pointer, around one child. It takes taps over its whole area (the
// child never sees the mouse) and is active exactly when it has a tap action: an inactive
// box ignores taps and keeps the ordinary cursor. Active, Tab reaches it and Enter or Space
// taps it.
class HoverButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int decorationMs = 90;
    static constexpr int tooltipDelayMs = 600;

    explicit HoverButton(QWidget* child = nullptr, QWidget* parent = nullptr);

    // Takes ownership; the child fills the box inside the inner space.
    void setChild(QWidget* child);
    QWidget* child() const { return content; }
    // Where the child sits when the box is larger than the child wants; it fills the box by default.
    void setChildAlignment(Qt::Alignment alignment);

    // An empty action makes the button inactive.
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return static_cast<bool>(onTap); }

    void setColor(const QColor& colour);
    // None: the background stays as it is under the pointer.
    void setHoverColor(std::optional<QColor> colour);
    void setRadius(qreal radius);
    void setPadding(const QMargins& padding);
    // None: no border.
    void setBorder(std::optional<QColor> colour, qreal width = 1);
    // Shown after the pointer rests on the button; an empty text shows nothing.
    void setTooltipText(const QString& text);
    QString tooltipText() const { return tooltip; }

    bool isHovered() const { return hovered; }
    // The colour the background settles on in the current state.
    QColor targetBackground() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setHovered(bool value);
    void animateBackground();
    void showTooltip();
    void runTap();

    QWidget* content = nullptr;
    Qt::Alignment childAlignment;
    std::function<void()> onTap;
    QColor colour = Qt::transparent;
    std::optional<QColor> hoverColour;
    qreal radius = 0;
    std::optional<QColor> borderColour;
    qreal borderWidth = 1;
    QString tooltip;
    bool hovered = false;
    bool pressedInside = false;
    QColor shownBackground = Qt::transparent;
    QVariantAnimation backgroundAnimation;
    QTimer tooltipTimer;
};
