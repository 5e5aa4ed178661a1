#include "app/screens/home/lobby_tappable.h"

#include "app/widgets/focus_ring.h"

#include <QMouseEvent>

namespace lobby {

Tappable::Tappable(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    FocusRing::attach(this, [this] { tap(); }, -1)->setActive(false);
}

void Tappable::setOnTap(std::function<void()> action)
{
    onTap = std::move(action);
    FocusRing::of(this)->setActive(reacting && onTap);
}

void Tappable::setReacts(bool reacts)
{
    reacting = reacts;
    setCursor(reacts ? Qt::PointingHandCursor : Qt::ArrowCursor);
    FocusRing::of(this)->setActive(reacting && onTap);
}

void Tappable::tap()
{
    if (reacting && onTap)
        onTap();
}

void Tappable::mousePressEvent(QMouseEvent* event)
{
    pressed = event->button() == Qt::LeftButton;
}

void Tappable::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed;
    pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

}  // namespace lobby
