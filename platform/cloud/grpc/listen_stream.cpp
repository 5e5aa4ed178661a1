/*
 * Carries one Listen call from gRPC's threads to the thread of a context object. Reads append
 * messages to a queue under a mutex and post a wake there, and the wake callback collects them
 * with `take()`. A full queue stops the reading until `take()` empties it. `cancel()` silences the
 * wakes at once, while the call itself still ends through `OnDone`.
 */
#include "platform/cloud/grpc/listen_stream.h"

#include "platform/cloud/grpc/grpc_calls.h"

namespace cloud::wire {

namespace v1 = google::firestore::v1;

class ListenStream::Reactor final : public grpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
public:
    Reactor(std::shared_ptr<ListenStream> stream, std::shared_ptr<CallTracker> tracker)
        : tracker(std::move(tracker)), stream(std::move(stream))
    {
    }

    grpc::ClientContext context;
    const std::shared_ptr<CallTracker> tracker;
    // Kept here because gRPC needs the written message to stay alive until the write completes.
    v1::ListenRequest first;
    v1::ListenResponse current;

    void readNext() { StartRead(&current); }

private:
    void OnReadDone(bool ok) override
    {
        if (ok && stream->received(std::move(current))) {
            current.Clear();
            readNext();
        }
    }

    void OnDone(const grpc::Status& status) override
    {
        // Clears the stream's pointer to this reactor under its lock before `endCall`, so `take()`
        // and `cancel()` no longer reach it.
        stream->finished(status);
        endCall(this);
    }

    std::shared_ptr<ListenStream> stream;
};

std::shared_ptr<ListenStream> ListenStream::open(v1::Firestore::Stub& stub, v1::ListenRequest first,
                                                 const QString& idToken, std::shared_ptr<CallTracker> tracker,
                                                 QObject* context, std::function<void()> wake)
{
    std::shared_ptr<ListenStream> stream(new ListenStream(context, std::move(wake)));
    auto* reactor = new Reactor(stream, std::move(tracker));
    stream->reactor = reactor;
    prepareContext(reactor->context, idToken, 0);
    reactor->first = std::move(first);
    stub.async()->Listen(&reactor->context, reactor);
    reactor->StartWrite(&reactor->first);
    reactor->readNext();
    // Registered before `StartCall`, after which the call may finish at any moment.
    reactor->tracker->started(&reactor->context);
    reactor->StartCall();
    return stream;
}

ListenStream::~ListenStream() = default;

bool ListenStream::received(v1::ListenResponse message)
{
    std::lock_guard lock(mutex);
    // Documents alone change nothing a listener sees; the target change after them does,
    // so the Qt thread is woken once for all of them.
    const bool mayComplete = message.has_target_change();
    waiting.push_back(std::move(message));
    paused = waiting.size() >= maximumWaiting;
    // A full queue wakes even for documents alone: without a `take()` reading would never resume.
    if (mayComplete || paused)
        postWake();
    return !paused;
}

void ListenStream::finished(const grpc::Status& status)
{
    std::lock_guard lock(mutex);
    end = status;
    reactor = nullptr;
    postWake();
}

void ListenStream::postWake()
{
    // Two target changes arriving before the queued wake runs share it, and one `take()` returns
    // both.
    if (cancelled || std::exchange(wakePosted, true))
        return;
    QMetaObject::invokeMethod(
        context,
        [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            std::function<void()> callback;
            {
                std::lock_guard lock(self->mutex);
                // Reset before the callback, so that a message arriving while it runs posts a new
                // wake.
                self->wakePosted = false;
                if (self->cancelled)
                    return;
                // Copied to be called without the lock, which `take()` and `cancel()` acquire
                // themselves.
                callback = self->wake;
            }
            callback();
        },
        Qt::QueuedConnection);
}

ListenStream::Arrivals ListenStream::take()
{
    std::lock_guard lock(mutex);
    Arrivals arrivals;
    arrivals.messages.swap(waiting);
    arrivals.end = end;
    if (paused && reactor) {
        paused = false;
        reactor->readNext();
    }
    return arrivals;
}

void ListenStream::cancel()
{
    std::lock_guard lock(mutex);
    cancelled = true;
    wake = {};
    if (reactor)
        reactor->context.TryCancel();
}

}  // namespace cloud::wire
