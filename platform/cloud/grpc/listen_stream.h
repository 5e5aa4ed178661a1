#pragma once

#include <QObject>
#include <google/firestore/v1/firestore.grpc.pb.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace cloud::wire {

class CallTracker;

// One Listen stream of the client, read on gRPC's threads and handed to the Qt thread. The
// Qt thread is woken (queued on `context`) when a target change, many messages or the end
// arrive, and takes them in order; reading pauses while too many wait, so a fast server cannot fill memory faster
// than the program reads. After cancel() the Qt thread is never woken again.
class ListenStream : public std::enable_shared_from_this<ListenStream> {
public:
    struct Arrivals {
        std::deque<google::firestore::v1::ListenResponse> messages;
        std::optional<grpc::Status> end;
    };

    static constexpr std::size_t maximumWaiting = 256;

    // `context` must outlive the stream or cancel() it first.
    static std::shared_ptr<ListenStream> open(google::firestore::v1::Firestore::Stub& stub,
                                              google::firestore::v1::ListenRequest first, const QString& idToken,
                                              std::shared_ptr<CallTracker> tracker, QObject* context,
                                              std::function<void()> wake);
    ~ListenStream();

    // Qt thread.
    Arrivals take();
    void cancel();

private:
    class Reactor;
    ListenStream(QObject* context, std::function<void()> wake) : context(context), wake(std::move(wake)) {}

    bool received(google::firestore::v1::ListenResponse message);
    void finished(const grpc::Status& status);
    void postWake();

    std::recursive_mutex mutex;
    QObject* context;
    std::function<void()> wake;
    Reactor* reactor = nullptr;
    std::deque<google::firestore::v1::ListenResponse> waiting;
    std::optional<grpc::Status> end;
    bool wakePosted = false;
    bool paused = false;
    bool cancelled = false;
};

}  // namespace cloud::wire
