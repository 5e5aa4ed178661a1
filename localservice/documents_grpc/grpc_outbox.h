#pragma once

#include <grpcpp/support/status.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

namespace localservice {

// The answers of one streaming call, written one at a time as gRPC allows. The Qt thread
// queues answers and closes; the call's reactor reports written answers and its end. After
// the call has ended (cancelled, the client gone), queued and later answers are dropped.
// With a limit, a client that reads slower than answers are queued for it loses the call
// (RESOURCE_EXHAUSTED) rather than make the service hold an ever longer queue.
// A long answer is made as it is written: each of its messages is filled on the thread that
// finished writing the one before, so the first ones are on the wire while the rest are
// still to be made, and every write but the first starts from gRPC's own callback, where it
// runs without a hand-over to another thread.
template <typename Response>
class GrpcOutbox {
public:
    struct Sink {
        std::function<void(const Response*)> startWrite;
        std::function<void(const grpc::Status&)> finish;
    };

    // Fills the message it is given and returns true, or returns false when there is no more.
    using Producer = std::function<bool(Response&)>;

    // `maximumQueuedBytes` 0: no limit (the answers of one request, all known at once).
    explicit GrpcOutbox(Sink sink, std::size_t maximumQueuedBytes = 0)
        : sink(std::move(sink)), maximumQueuedBytes(maximumQueuedBytes)
    {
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
        queue.clear();
        queuedBytes = 0;
        producer = {};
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
        if (!ok) {
            queue.clear();
            queuedBytes = 0;
            producer = {};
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
        queue.clear();
        queuedBytes = 0;
        producer = {};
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
        queuedBytes += response.ByteSizeLong();
        if (maximumQueuedBytes != 0 && queuedBytes > maximumQueuedBytes) {
            abort(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                               "the client reads its answers slower than they come; listen again"));
            return false;
        }
        queue.push_back(std::move(response));
        return true;
    }

    void pump()
    {
        if (writing || finished)
            return;
        if (!queue.empty()) {
            current = std::move(queue.front());
            queue.pop_front();
            queuedBytes -= std::min(queuedBytes, current.ByteSizeLong());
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
    std::deque<Response> queue;
    // What the queue holds, by the answers' encoded sizes.
    std::size_t queuedBytes = 0;
    Producer producer;
    Response current;
    bool writing = false;
    bool closing = false;
    bool finished = false;
    grpc::Status finalStatus;
};

}  // namespace localservice
