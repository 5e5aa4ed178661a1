#include "app/widgets/hover_button.h"

#include "app/common/dropped_failures.h"
#include "app/widgets/focus_ring.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <exception>

HoverButton::HoverButton(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMouseTracking(true);

    backgroundAnimation.setDuration(decorationMs);
    connect(&backgroundAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownBackground = value.value<QColor>();
        update();
    });

    tooltipTimer.setSingleShot(true);
    tooltipTimer.setInterval(tooltipDelayMs);
    connect(&tooltipTimer, &QTimer::timeout, this, &HoverButton::showTooltip);
    FocusRing::attach(this, [this] { runTap(); }, radius)->setActive(false);

    if (child)
        setChild(child);
}

void HoverButton::setChild(QWidget* child)
{
    if (content == child)
        return;
    delete content;
    content = child;
    if (!child)
        return;
    // Taps and hovering belong to the box, also over the child's own widgets.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    child->setParent(this);
    layout()->addWidget(child);
    layout()->setAlignment(child, childAlignment);
}

void HoverButton::setChildAlignment(Qt::Alignment alignment)
{
    childAlignment = alignment;
    if (content)
        layout()->setAlignment(content, alignment);
}

void HoverButton::setOnTap(std::function<void()> action)
{
    onTap = std::move(action);
    FocusRing::of(this)->setActive(static_cast<bool>(onTap));
    if (onTap)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    animateBackground();
}

void HoverButton::setColor(const QColor& value)
{
    colour = value;
    animateBackground();
}

void HoverButton::setHoverColor(std::optional<QColor> value)
{
    hoverColour = std::move(value);
    animateBackground();
}

void HoverButton::setRadius(qreal value)
{
    radius = value;
    FocusRing::of(this)->setRadius(value);
    update();
}

void HoverButton::setPadding(const QMargins& padding) { layout()->setContentsMargins(padding); }

void HoverButton::setBorder(std::optional<QColor> value, qreal width)
{
    borderColour = std::move(value);
    borderWidth = width;
    update();
}

void HoverButton::setTooltipText(const QString& text)
{
    tooltip = text;
    if (tooltip.isEmpty())
        tooltipTimer.stop();
}

QColor HoverButton::targetBackground() const
{
    if (hovered && isTappable() && hoverColour)
        return *hoverColour;
    return colour;
}

void HoverButton::animateBackground()
{
    const QColor target = targetBackground();
    backgroundAnimation.stop();
    if (target == shownBackground)
        return;
    // Before the first paint there is nothing to animate from.
    if (!isVisible()) {
        shownBackground = target;
        update();
        return;
    }
    backgroundAnimation.setStartValue(shownBackground);
    backgroundAnimation.setEndValue(target);
    backgroundAnimation.start();
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderColour ? borderWidth / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(borderColour ? QPen(*borderColour, borderWidth) : Qt::NoPen);
    painter.setBrush(shownBackground);
    painter.drawRoundedRect(box, radius, radius);
}

void HoverButton::setHovered(bool value)
{
    if (hovered == value)
        return;
    hovered = value;
    animateBackground();
    update();
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    if (!tooltip.isEmpty())
        tooltipTimer.start();
    QWidget::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    setHovered(false);
    tooltipTimer.stop();
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void HoverButton::mouseMoveEvent(QMouseEvent* event)
{
    // The tooltip waits for the pointer to rest.
    if (!tooltip.isEmpty() && !QToolTip::isVisible())
        tooltipTimer.start();
    QWidget::mouseMoveEvent(event);
}

void HoverButton::mousePressEvent(QMouseEvent* event)
{
    tooltipTimer.stop();
    pressedInside = event->button() == Qt::LeftButton && isTappable();
    event->setAccepted(pressedInside);
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tapped = pressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressedInside = false;
    if (!tapped || !onTap) {
        event->ignore();
        return;
    }
    event->accept();
    runTap();
}

void HoverButton::runTap()
{
    if (!onTap)
        return;
    // The action may replace this very button (a redraw), so it runs on a copy.
    const std::function<void()> action = onTap;
    try {
        action();
    } catch (...) {
        // A failing action leaves the screen as it was.
        dropped::logFailure("A button's action");
    }
}

bool HoverButton::event(QEvent* event)
{
    // Qt's own tooltip would come with its own delay; this button keeps its own timing.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QWidget::event(event);
}

void HoverButton::showTooltip()
{
    if (!tooltip.isEmpty() && underMouse())
        QToolTip::showText(QCursor::pos(), tooltip, this);
}
