#pragma once

// The client's calls of the document service, run on gRPC's threads and awaited on the Qt
// thread. Answers are bounded: a single message by the channel's limit, a stream of them
// by maximumStreamBytes, so a hostile or broken server cannot make the program hold
// unbounded memory.

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace cloud::wire {

constexpr int maximumAnswerBytes = 8 * 1024 * 1024;
constexpr std::size_t maximumStreamBytes = 256 * 1024 * 1024;

template <typename Response>
struct CallResult {
    grpc::Status status;
    std::vector<Response> answers;
};

template <typename Response>
using CallFuture = QFuture<std::shared_ptr<CallResult<Response>>>;

// A stream's answers, taken on gRPC's thread as each arrives, so that a long answer is read
// while the rest of it is still on the wire. A collector's `take(Response&)` returns false
// for an answer it refuses, which ends the call.
template <typename Collector>
struct StreamResult {
    grpc::Status status;
    Collector collected;
};

template <typename Collector>
using StreamFuture = QFuture<std::shared_ptr<StreamResult<Collector>>>;

// The answers as they came.
template <typename Response>
struct KeptAnswers {
    std::vector<Response> answers;
    bool take(Response& answer)
    {
        answers.push_back(std::move(answer));
        return true;
    }
};

// The calls in flight on one channel, so that their owner can end them all and wait until
// they are gone before it lets go of the channel. Each call's ClientContext holds the
// channel: were the last hold dropped inside a gRPC callback, the channel would tear down
// the callback queue from one of that queue's own threads, which then reads the freed queue.
class CallTracker {
public:
    void started(grpc::ClientContext* context);
    // From the call's OnDone: `ending` before its context is destroyed, `ended` after.
    void ending(grpc::ClientContext* context);
    void ended();
    // Cancels every call and returns once each has ended and dropped its context.
    void cancelAllAndWait();

private:
    std::recursive_mutex mutex;
    std::condition_variable_any idle;
    std::set<grpc::ClientContext*> running;
    int closing = 0;
};

// Ends a call from its OnDone: its reactor, and with it the context, is deleted before the
// tracker hears that the call is gone.
template <typename Reactor>
void endCall(Reactor* reactor)
{
    const std::shared_ptr<CallTracker> tracker = reactor->tracker;
    tracker->ending(&reactor->context);
    delete reactor;
    tracker->ended();
}

namespace detail {

template <typename Request, typename Response, typename Collector>
class StreamReader final : public grpc::ClientReadReactor<Response> {
public:
    StreamReader(Request request, Collector collector, std::shared_ptr<CallTracker> tracker)
        : request(std::move(request))
        , tracker(std::move(tracker))
        , result(std::make_shared<StreamResult<Collector>>(StreamResult<Collector>{{}, std::move(collector)}))
    {
        promise.start();
    }

    grpc::ClientContext context;
    Request request;
    const std::shared_ptr<CallTracker> tracker;

    StreamFuture<Collector> future() { return promise.future(); }
    void begin()
    {
        tracker->started(&context);
        this->StartRead(&current);
        this->StartCall();
    }

private:
    void OnReadDone(bool ok) override
    {
        if (!ok)
            return;
        received += current.ByteSizeLong();
        if (received > maximumStreamBytes) {
            tooLarge = true;
            context.TryCancel();
            return;
        }
        if (!result->collected.take(current)) {
            context.TryCancel();
            return;
        }
        current.Clear();
        this->StartRead(&current);
    }

    void OnDone(const grpc::Status& status) override
    {
        result->status = tooLarge ? grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "the answer is too large")
                                  : status;
        promise.addResult(std::move(result));
        promise.finish();
        endCall(this);
    }

    QPromise<std::shared_ptr<StreamResult<Collector>>> promise;
    std::shared_ptr<StreamResult<Collector>> result;
    Response current;
    std::size_t received = 0;
    bool tooLarge = false;
};

}  // namespace detail

// Sets the call's identity token and deadline; `seconds` 0 means none.
void prepareContext(grpc::ClientContext& context, const QString& idToken, int seconds);

CallFuture<google::firestore::v1::CommitResponse> startCommit(google::firestore::v1::Firestore::Stub& stub,
                                                                google::firestore::v1::CommitRequest request,
                                                                const QString& idToken,
                                                                std::shared_ptr<CallTracker> tracker);

template <typename Request, typename Response>
using StreamStarter = void (google::firestore::v1::Firestore::Stub::async_interface::*)(
    grpc::ClientContext*, const Request*, grpc::ClientReadReactor<Response>*);

template <typename Request, typename Response, typename Collector>
StreamFuture<Collector> startStream(google::firestore::v1::Firestore::Stub& stub,
                                    StreamStarter<Request, Response> method, Request request, Collector collector,
                                    const QString& idToken, std::shared_ptr<CallTracker> tracker)
{
    auto* reader =
        new detail::StreamReader<Request, Response, Collector>(std::move(request), std::move(collector), std::move(tracker));
    prepareContext(reader->context, idToken, 60);
    StreamFuture<Collector> future = reader->future();
    (stub.async()->*method)(&reader->context, &reader->request, reader);
    reader->begin();
    return future;
}

}  // namespace cloud::wire
