#include "app/first_frame.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstFrame::FirstFrame(QWidget* root)
    : root(root)
{
    // The root itself gets no paint event when the screens in it cover it, so every
    // widget's paint is looked at until one inside the root has been drawn.
    QCoreApplication::instance()->installEventFilter(this);
}

void FirstFrame::windowPrepared()
{
    if (!root || !root->isVisible())
        pass();
}

QCoro::Task<void> FirstFrame::wait()
{
    if (!passed)
        co_await qCoro(this, &FirstFrame::passedNow);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !painted && root && watched->isWidgetType()
        && (watched == root || root->isAncestorOf(static_cast<QWidget*>(watched)))) {
        painted = true;
        // The paint is one step of the frame; the frame is on screen once the loop turns.
        QTimer::singleShot(0, this, &FirstFrame::pass);
    }
    return false;
}

void FirstFrame::pass()
{
    if (passed)
        return;
    passed = true;
    QCoreApplication::instance()->removeEventFilter(this);
    emit passedNow();
}
