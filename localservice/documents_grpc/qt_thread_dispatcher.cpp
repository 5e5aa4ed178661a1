/*
 * Keeps two task queues under one mutex, each with a flag telling that its drain is already posted
 * to the context's event loop, so a burst of tasks costs one event. One queue is drained task by
 * task, the other as a batch.
 */
#include "localservice/documents_grpc/qt_thread_dispatcher.h"

namespace localservice {

std::shared_ptr<QtThreadDispatcher> QtThreadDispatcher::create(QObject* context)
{
    return std::shared_ptr<QtThreadDispatcher>(new QtThreadDispatcher(context));
}

void QtThreadDispatcher::post(Task task)
{
    enqueue(queue, drainPosted, &QtThreadDispatcher::drain, std::move(task));
}

void QtThreadDispatcher::postBehind(Task task)
{
    enqueue(behind, behindPosted, &QtThreadDispatcher::drainBehind, std::move(task));
}

void QtThreadDispatcher::enqueue(std::deque<Task>& into, bool& drainQueued, void (QtThreadDispatcher::*drainer)(),
                                 Task task)
{
    std::unique_lock lock(mutex);
    if (stopped) {
        // Callbacks run unlocked here and in the drains, so that they may post again without
        // deadlock.
        lock.unlock();
        task.giveUp();
        return;
    }
    into.push_back(std::move(task));
    if (!std::exchange(drainQueued, true)) {
        // The captured pointer keeps the dispatcher alive until the event has run.
        QMetaObject::invokeMethod(
            context, [self = shared_from_this(), drainer] { ((*self).*drainer)(); }, Qt::QueuedConnection);
    }
}

void QtThreadDispatcher::drain()
{
    while (true) {
        std::unique_lock lock(mutex);
        if (stopped || queue.empty()) {
            // Cleared under the lock that saw the queue empty: a task pushed afterwards posts a
            // new drain instead of being stranded.
            drainPosted = false;
            return;
        }
        Task task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task.run();
    }
}

void QtThreadDispatcher::drainBehind()
{
    std::deque<Task> due;
    {
        std::lock_guard lock(mutex);
        // Cleared before the batch runs, so that a task calling postBehind() gets a further turn.
        behindPosted = false;
        if (stopped)
            return;
        due.swap(behind);
    }
    for (Task& task : due)
        task.run();
}

void QtThreadDispatcher::stop()
{
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex);
        stopped = true;
        left.swap(queue);
        for (Task& task : behind)
            left.push_back(std::move(task));
        behind.clear();
    }
    for (Task& task : left)
        task.giveUp();
}

}  // namespace localservice
