#include "app/widgets/focus_ring.h"

#include "app/theme/palette.h"
#include "app/widgets/keyboard_navigation.h"

#include <QKeyEvent>
#include <QPainter>
#include <exception>

namespace {

constexpr qreal ringWidth = 2;

}  // namespace

FocusRing* FocusRing::attach(QWidget* control, std::function<void()> activate, qreal radius)
{
    if (FocusRing* existing = of(control)) {
        existing->activate = std::move(activate);
        existing->radius = radius;
        return existing;
    }
    return new FocusRing(control, std::move(activate), radius);
}

FocusRing* FocusRing::of(const QWidget* control)
{
    return control ? control->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

FocusRing::FocusRing(QWidget* control, std::function<void()> activate, qreal radius)
    : QWidget(control), control(control), activate(std::move(activate)), radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->setFocusPolicy(Qt::TabFocus);
    control->installEventFilter(this);
    keyboard::install();
}

void FocusRing::setActive(bool value)
{
    active = value;
    control->setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
    if (!active && control->hasFocus())
        control->clearFocus();
}

void FocusRing::setRadius(qreal value)
{
    radius = value;
    update();
}

void FocusRing::setInnerColor(const QColor& color)
{
    innerColor = color;
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != control)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        if (!keyboard::keyboardInUse())
            break;
        setGeometry(control->rect());
        raise();  // above children the control gained since
        show();
        break;
    case QEvent::FocusOut:
        hide();
        break;
    case QEvent::Resize:
        setGeometry(control->rect());
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        const bool plain = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        if (!press || !plain)
            break;
        if (!active || key->isAutoRepeat() || !activate)
            return true;
        // Last: the action may close the screen this control is on.
        const auto action = activate;
        try {
            action();
        } catch (const std::exception& error) {
            qWarning("A keyboard action failed: %s", error.what());
        } catch (...) {
            qWarning("A keyboard action failed.");
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    const qreal corner = radius < 0 ? outer.height() / 2 : qMin(radius, outer.height() / 2);
    painter.setPen(QPen(palette::brand, ringWidth));
    painter.drawRoundedRect(outer, corner, corner);
    // A line inside the blue one keeps the ring visible on blue and dark controls.
    const QRectF inner = outer.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth);
    painter.setPen(QPen(innerColor, ringWidth * 0.75));
    painter.drawRoundedRect(inner, qMax<qreal>(0, corner - ringWidth), qMax<qreal>(0, corner - ringWidth));
}
