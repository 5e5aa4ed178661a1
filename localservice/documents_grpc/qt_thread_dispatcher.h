#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace localservice {

// Hands work from gRPC's threads to the Qt thread that owns the embedded engine. Every
// task says how to give up as well: once the dispatcher is stopped (the server is shutting
// down while the Qt thread waits for the calls to end), queued and later tasks give up at
// once on the calling thread instead of waiting for a Qt thread that no longer turns.
class QtThreadDispatcher : public std::enable_shared_from_this<QtThreadDispatcher> {
public:
    struct Task {
        std::function<void()> run;
        std::function<void()> giveUp;
    };

    // `context` lives on the Qt thread and outlives stop().
    static std::shared_ptr<QtThreadDispatcher> create(QObject* context);

    void post(Task task);
    // From the Qt thread: runs the task on a later turn of the event loop, behind what is
    // already posted to it (post() runs tasks in the turn that is draining its queue).
    void postBehind(Task task);
    // From the Qt thread: no task runs after this; queued ones give up now.
    void stop();

private:
    explicit QtThreadDispatcher(QObject* context) : context(context) {}
    void enqueue(std::deque<Task>& into, bool& drainQueued, void (QtThreadDispatcher::*drainer)(), Task task);
    void drain();
    void drainBehind();

    std::mutex mutex;
    QObject* context;
    std::deque<Task> queue;
    std::deque<Task> behind;
    bool drainPosted = false;
    bool behindPosted = false;
    bool stopped = false;
};

}  // namespace localservice
