#include "app/widgets/fade_switcher.h"

#include <QApplication>
#include <QEasingCurve>
#include <QLayout>
#include <QPainter>

class FadeSwitcher::FadeLayer : public QWidget {
public:
    using QWidget::QWidget;

    QPixmap outgoing;
    QPixmap incoming;
    qreal progress = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(progress));
        painter.drawPixmap(0, 0, outgoing);
        painter.setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress));
        painter.drawPixmap(0, 0, incoming);
    }
};

FadeSwitcher::FadeSwitcher(QWidget* parent)
    : QWidget(parent)
    , layer(new FadeLayer(this))
{
    layer->hide();
    fade.setStartValue(0.0);
    fade.setEndValue(1.0);
    fade.setDuration(durationMs);
    connect(&fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        layer->progress = value.toReal();
        layer->update();
    });
    connect(&fade, &QVariantAnimation::finished, this, [this] {
        layer->hide();
        layer->outgoing = layer->incoming = QPixmap();
    });
}

void FadeSwitcher::setCurrent(QWidget* next, bool animate)
{
    fade.stop();
    QWidget* previous = _current;
    const bool fading = animate && previous && isVisible();
    if (fading)
        layer->outgoing = previous->grab();

    _current = next;
    next->setParent(this);
    next->setGeometry(rect());
    if (QLayout* nextLayout = next->layout())
        nextLayout->activate();
    next->show();

    if (previous) {
        // Hiding a screen that holds the focus would hand it to whatever control comes next in
        // creation order, unseen. With the focus on nothing, the first Tab starts at the new
        // screen's first control in reading order.
        if (QWidget* focused = QApplication::focusWidget(); focused && previous->isAncestorOf(focused))
            focused->clearFocus();
        previous->hide();
        previous->deleteLater();
    }
    if (!fading) {
        layer->hide();
        return;
    }
    layer->incoming = next->grab();
    layer->progress = 0;
    layer->setGeometry(rect());
    layer->raise();
    layer->show();
    fade.start();
}

void FadeSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_current)
        _current->setGeometry(rect());
    layer->setGeometry(rect());
}
