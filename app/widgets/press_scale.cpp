#include "app/widgets/press_scale.h"

#include "app/theme/curves.h"
#include "app/widgets/focus_ring.h"
#include "platform/system/clock.h"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>

// Draws its widget scaled about the centre. Scaling down never leaves the widget's bounds,
// so no repaint outside it is needed.
class ScaleEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    qreal factor() const { return scale; }
    void setFactor(qreal value)
    {
        if (qFuzzyCompare(scale, value))
            return;
        scale = value;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        if (qFuzzyCompare(scale, 1.0)) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates)).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    qreal scale = 1.0;
};

PressScale::PressScale(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    releaseTimer.setSingleShot(true);
    connect(&releaseTimer, &QTimer::timeout, this, [this] { setPressed(false); });

    scaleAnimation.setEasingCurve(curves::easeOut());
    scaleAnimation.setStartValue(1.0);
    scaleAnimation.setEndValue(1.0);
    connect(&scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (effect)
            effect->setFactor(value.toReal());
    });

    FocusRing::attach(this, [this] {
        press();
        release(false);
        runTap();
    })->setActive(false);

    if (child)
        setChild(child);
}

void PressScale::setChild(QWidget* child)
{
    if (content == child)
        return;
    delete content;
    content = child;
    effect = nullptr;
    if (!child)
        return;
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    effect = new ScaleEffect(child);
    effect->setFactor(currentScale());
    child->setGraphicsEffect(effect);
    layout()->addWidget(child);
}

void PressScale::setOnTap(std::function<void()> callback)
{
    onTap = std::move(callback);
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    FocusRing::of(this)->setActive(static_cast<bool>(onTap));
    if (!onTap)
        release(true);
}

qreal PressScale::currentScale() const
{
    const QVariant value = scaleAnimation.currentValue();
    return value.isValid() ? value.toReal() : 1.0;
}

int PressScale::pendingReleaseMs() const { return releaseTimer.isActive() ? releaseTimer.interval() : -1; }

void PressScale::mousePressEvent(QMouseEvent* event)
{
    if (isInert() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    press();
}

void PressScale::mouseReleaseEvent(QMouseEvent* event)
{
    if (isInert() || event->button() != Qt::LeftButton || !pressedAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    release(!inside);
    if (inside)
        runTap();
}

// Last in every handler: the tap may close or delete the screen this control is on.
void PressScale::runTap()
{
    if (!onTap)
        return;
    const auto tap = onTap;
    try {
        tap();
    } catch (const std::exception& error) {
        qWarning("A tap action failed: %s", error.what());
    } catch (...) {
        qWarning("A tap action failed.");
    }
}

void PressScale::hideEvent(QHideEvent* event)
{
    release(true);
    QWidget::hideEvent(event);
}

void PressScale::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        release(true);
    QWidget::changeEvent(event);
}

void PressScale::press()
{
    releaseTimer.stop();
    pressedAt = platform::clock().now();
    setPressed(true);
}

void PressScale::release(bool cancelled)
{
    const qint64 elapsed = pressedAt ? pressedAt->msecsTo(platform::clock().now()) : minimumPressMs;
    pressedAt.reset();
    const qint64 remaining = minimumPressMs - elapsed;
    releaseTimer.stop();
    if (cancelled || remaining <= 0) {
        setPressed(false);
        return;
    }
    releaseTimer.start(static_cast<int>(remaining));
}

void PressScale::setPressed(bool value)
{
    if (pressed == value)
        return;
    pressed = value;
    const qreal from = currentScale();
    scaleAnimation.stop();
    scaleAnimation.setDuration(value ? pressInMs : releaseOutMs);
    scaleAnimation.setStartValue(from);
    scaleAnimation.setEndValue(value ? pressedScale : 1.0);
    scaleAnimation.start();
}
