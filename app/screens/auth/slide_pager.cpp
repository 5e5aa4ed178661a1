#include "app/screens/auth/slide_pager.h"

#include "app/theme/curves.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr qreal turnShare = 0.15;  // of the width, to turn a page by dragging
constexpr int wheelNotch = 120;

}  // namespace

SlidePager::SlidePager(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    settle.setDuration(settleMs);
    settle.setEasingCurve(curves::easeOut());
    connect(&settle, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        offset = value.toReal();
        layoutPages();
    });
    connect(&settle, &QVariantAnimation::finished, this, [this] { settleAt(target); });
}

void SlidePager::addPage(QWidget* page)
{
    page->setParent(this);
    pages << page;
    page->show();
    layoutPages();
}

void SlidePager::showPage(int index, bool animate)
{
    if (pages.isEmpty())
        return;
    target = qBound(0, index, int(pages.size()) - 1);
    settle.stop();
    if (!animate || qFuzzyCompare(offset + 1, target + 1.0)) {
        offset = target;
        layoutPages();
        settleAt(target);
        return;
    }
    settle.setStartValue(offset);
    settle.setEndValue(qreal(target));
    settle.start();
}

void SlidePager::settleAt(int index)
{
    if (index == settled)
        return;
    settled = index;
    emit pageSettled(index);
}

void SlidePager::layoutPages()
{
    for (int i = 0; i < pages.size(); ++i) {
        const int x = qRound((i - offset) * width());
        pages[i]->setGeometry(x, 0, width(), height());
        // Pages out of view are neither drawn nor reached.
        pages[i]->setVisible(x > -width() && x < width());
    }
}

void SlidePager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

void SlidePager::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    settle.stop();
    dragStart = event->position();
    dragStartOffset = offset;
}

void SlidePager::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragStart || width() == 0)
        return;
    const qreal moved = (event->position().x() - dragStart->x()) / width();
    offset = qBound<qreal>(0, dragStartOffset - moved, pages.size() - 1);
    layoutPages();
}

void SlidePager::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragStart)
        return;
    dragStart.reset();
    const qreal moved = offset - dragStartOffset;
    const int from = qRound(dragStartOffset);
    int next = from;
    if (moved > turnShare)
        next = int(std::ceil(offset));
    else if (moved < -turnShare)
        next = int(std::floor(offset));
    showPage(next);
}

void SlidePager::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    wheelAccumulated += std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (std::abs(wheelAccumulated) < wheelNotch) {
        event->accept();
        return;
    }
    const int step = wheelAccumulated < 0 ? 1 : -1;  // rolling down or left turns forward
    wheelAccumulated = 0;
    turn(step);
    event->accept();
}
