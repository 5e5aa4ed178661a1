#include "app/widgets/fade_switcher.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>

namespace {

void setOpacity(QWidget* widget, qreal opacity)
{
    if (!widget)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace

FadeSwitcher::FadeSwitcher(QWidget* parent)
    : QWidget(parent)
{
    fade.setStartValue(0.0);
    fade.setEndValue(1.0);
    fade.setDuration(durationMs);
    connect(&fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        setOpacity(_current, QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        setOpacity(_outgoing, 1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
    });
    connect(&fade, &QVariantAnimation::finished, this, &FadeSwitcher::finishFade);
}

void FadeSwitcher::setCurrent(QWidget* next, bool animate)
{
    if (fade.state() == QAbstractAnimation::Running) {
        fade.stop();
        finishFade();
    }
    QWidget* previous = _current;
    _current = next;
    next->setParent(this);
    next->setGeometry(rect());
    next->show();

    if (!previous)
        return;
    if (!animate) {
        previous->hide();
        previous->deleteLater();
        return;
    }
    _outgoing = previous;
    _outgoing->raise();
    setOpacity(_current, 0.0);
    setOpacity(_outgoing, 1.0);
    fade.start();
}

void FadeSwitcher::finishFade()
{
    if (_current)
        _current->setGraphicsEffect(nullptr);
    if (_outgoing) {
        _outgoing->hide();
        _outgoing->deleteLater();
        _outgoing.clear();
    }
}

void FadeSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* child : {_current.data(), _outgoing.data()}) {
        if (child)
            child->setGeometry(rect());
    }
}
