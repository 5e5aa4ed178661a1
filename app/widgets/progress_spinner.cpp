#include "app/widgets/progress_spinner.h"

#include <QPainter>
#include <QtMath>

ProgressSpinner::ProgressSpinner(QColor colour, int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent)
    , colour(colour)
    , diameter(diameter)
    , strokeWidth(strokeWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(diameter, diameter);
    phase.setStartValue(0.0);
    phase.setEndValue(1.0);
    phase.setDuration(1400);
    phase.setLoopCount(-1);
    connect(&phase, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize ProgressSpinner::sizeHint() const { return {diameter, diameter}; }

void ProgressSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    phase.start();
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    phase.stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    // A still picture (never shown, so never animated) should look like the indicator
    // mid-turn, not like a dot.
    const qreal t = phase.state() == QAbstractAnimation::Running ? phase.currentValue().toReal() : 0.3;
    // The arc's length breathes between a short and a long sweep while the whole
    // indicator turns, so the motion reads as progress rather than a fixed rotation.
    const qreal sweep = 30 + 240 * (0.5 - 0.5 * qCos(2 * M_PI * t));
    const qreal start = 360 * t * 2 + 120 * t;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = strokeWidth / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawArc(box, int(-start * 16), int(-sweep * 16));
}
