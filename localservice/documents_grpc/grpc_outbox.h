#pragma once

#include <grpcpp/support/status.h>

#include <deque>
#include <functional>
#include <mutex>

namespace localservice {

// The answers of one streaming call, written one at a time as gRPC allows. The Qt thread
// queues answers and closes; the call's reactor reports written answers and its end. After
// the call has ended (cancelled, the client gone), queued and later answers are dropped.
template <typename Response>
class GrpcOutbox {
public:
    struct Sink {
        std::function<void(const Response*)> startWrite;
        std::function<void(const grpc::Status&)> finish;
    };

    explicit GrpcOutbox(Sink sink) : sink(std::move(sink)) {}

    void push(Response response)
    {
        std::lock_guard lock(mutex);
        if (closing || finished)
            return;
        queue.push_back(std::move(response));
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
        sink = {};
    }

    bool isOpen()
    {
        std::lock_guard lock(mutex);
        return !closing && !finished;
    }

private:
    void pump()
    {
        if (writing || finished)
            return;
        if (!queue.empty()) {
            current = std::move(queue.front());
            queue.pop_front();
            writing = true;
            sink.startWrite(&current);
        } else if (closing) {
            finishOnce();
        }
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
    std::deque<Response> queue;
    Response current;
    bool writing = false;
    bool closing = false;
    bool finished = false;
    grpc::Status finalStatus;
};

}  // namespace localservice
