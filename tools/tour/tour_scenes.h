#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointF>
#include <functional>

class QWidget;

// What the tour's runs share: the slide a tutor shares in them, a drag as the mouse gives
// it, and waiting with the event loop turning.
namespace tour_scenes {

QImage sharedSlide();
void drag(QWidget* target, const QList<QPointF>& points);

// Waits, with the event loop running, until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000);

// Runs a task to its end with the event loop turning.
template <typename Task>
void runToEnd(Task task)
{
    bool done = false;
    [](Task task, bool* done) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The pictures show what happened.
        }
        *done = true;
    }(std::move(task), &done);
    waitFor([&done] { return done; });
}

}  // namespace tour_scenes
