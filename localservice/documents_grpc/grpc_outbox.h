#pragma once

#include "localservice/documents_grpc/outbox_budget.h"

#include <grpcpp/support/status.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace localservice {

// The answers of one streaming call, written one at a time as gRPC allows. The Qt thread
// queues answers and closes; the call's reactor reports written answers and its end. After
// the call has ended (cancelled, the client gone), queued and later answers are dropped.
// With a limit, a client that reads slower than answers are queued for it loses the call
// (RESOURCE_EXHAUSTED) rather than make the service hold an ever longer queue; with a
// budget, the same happens when all calls' queues together would hold more than the
// service allows and this one holds the most. Answers are queued from one thread only (the
// Qt thread), the one that may end another call's queue to make room.
// A long answer is made as it is written: each of its messages is filled on the thread that
// finished writing the one before, so the first ones are on the wire while the rest are
// still to be made, and every write but the first starts from gRPC's own callback, where it
// runs without a hand-over to another thread.
template <typename Response>
class GrpcOutbox : public std::enable_shared_from_this<GrpcOutbox<Response>> {
public:
    struct Sink {
        std::function<void(const Response*)> startWrite;
        std::function<void(const grpc::Status&)> finish;
    };

    // Fills the message it is given and returns true, or returns false when there is no more.
    using Producer = std::function<bool(Response&)>;

    // `maximumQueuedBytes` 0: no limit of its own. Made with std::make_shared: the budget
    // reaches it through a weak pointer.
    explicit GrpcOutbox(Sink sink, std::size_t maximumQueuedBytes = 0, std::shared_ptr<OutboxBudget> budget = {})
        : sink(std::move(sink)), maximumQueuedBytes(maximumQueuedBytes), budget(std::move(budget))
    {
    }

    ~GrpcOutbox()
    {
        if (budget)
            budget->leave(this);
    }

    void push(Response response)
    {
        std::lock_guard lock(mutex);
        if (enqueue(std::move(response)))
            pump();
    }

    // Answers that belong together, queued at once: the first is written only when all are
    // queued, so writing it does not hold up queuing the others.
    void push(std::vector<Response> responses)
    {
        std::lock_guard lock(mutex);
        for (Response& response : responses) {
            if (!enqueue(std::move(response)))
                return;
        }
        pump();
    }

    // The answers `next` makes, after those queued; nothing may be pushed after them.
    void pushAll(Producer next)
    {
        std::lock_guard lock(mutex);
        if (closing || finished)
            return;
        producer = std::move(next);
        pump();
    }

    // Ends the call once the queued answers are written.
    void close(const grpc::Status& status)
    {
        std::lock_guard lock(mutex);
        if (closing || finished)
            return;
        closing = true;
        finalStatus = status;
        pump();
    }

    // Ends the call now (cancelled, or the server stopping).
    void abort(const grpc::Status& status)
    {
        std::lock_guard lock(mutex);
        dropAll();
        closing = true;
        finalStatus = status;
        if (!writing)
            finishOnce();
    }

    // From the reactor's OnWriteDone.
    void writeDone(bool ok)
    {
        std::lock_guard lock(mutex);
        writing = false;
        if (budget)
            budget->give(this, std::exchange(currentBytes, 0));
        if (!ok) {
            dropAll();
            closing = true;
            finalStatus = grpc::Status(grpc::StatusCode::CANCELLED, "the client is gone");
        }
        pump();
    }

    // From the reactor's OnDone: the sink is gone.
    void detach()
    {
        std::lock_guard lock(mutex);
        finished = true;
        dropAll();
        sink = {};
    }

    bool isOpen()
    {
        std::lock_guard lock(mutex);
        return !closing && !finished;
    }

private:
    bool enqueue(Response response)
    {
        if (closing || finished)
            return false;
        const std::size_t size = response.ByteSizeLong();
        const auto evictThis = [weak = this->weak_from_this()] {
            if (const auto self = weak.lock())
                self->abort(tooSlow());
        };
        if ((maximumQueuedBytes != 0 && queuedBytes + size > maximumQueuedBytes)
            || (budget && !budget->take(this, size, evictThis))) {
            abort(tooSlow());
            return false;
        }
        queuedBytes += size;
        queue.push_back(std::move(response));
        return true;
    }

    static grpc::Status tooSlow()
    {
        return {grpc::StatusCode::RESOURCE_EXHAUSTED,
                "the client reads its answers slower than they come; listen again"};
    }

    // What is queued, and what the budget counts for it; the answer being written stays
    // until gRPC is done with it.
    void dropAll()
    {
        if (budget)
            budget->give(this, queuedBytes);
        queue.clear();
        queuedBytes = 0;
        producer = {};
    }

    void pump()
    {
        if (writing || finished)
            return;
        if (!queue.empty()) {
            current = std::move(queue.front());
            queue.pop_front();
            currentBytes = current.ByteSizeLong();
            queuedBytes -= std::min(queuedBytes, currentBytes);
            writing = true;
            sink.startWrite(&current);
            return;
        }
        if (producer) {
            current.Clear();
            if (producer(current)) {
                writing = true;
                sink.startWrite(&current);
                return;
            }
            producer = {};
        }
        if (closing)
            finishOnce();
    }

    void finishOnce()
    {
        if (finished)
            return;
        finished = true;
        sink.finish(finalStatus);
    }

    // Recursive: gRPC may report a write as done on the thread that started it.
    std::recursive_mutex mutex;
    Sink sink;
    const std::size_t maximumQueuedBytes;
    const std::shared_ptr<OutboxBudget> budget;
    std::deque<Response> queue;
    // What the queue holds, by the answers' encoded sizes.
    std::size_t queuedBytes = 0;
    // The queued answer being written, which the budget counts until it is written.
    std::size_t currentBytes = 0;
    Producer producer;
    Response current;
    bool writing = false;
    bool closing = false;
    bool finished = false;
    grpc::Status finalStatus;
};

}  // namespace localservice
