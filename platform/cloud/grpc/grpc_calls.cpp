#include "platform/cloud/grpc/grpc_calls.h"

namespace cloud::wire {

namespace v1 = google::firestore::v1;

void prepareContext(grpc::ClientContext& context, const QString& idToken, int seconds)
{
    if (!idToken.isEmpty())
        context.AddMetadata("authorization", "Bearer " + idToken.toStdString());
    if (seconds > 0)
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

void CallTracker::started(grpc::ClientContext* context)
{
    std::lock_guard lock(mutex);
    running.insert(context);
}

void CallTracker::ending(grpc::ClientContext* context)
{
    std::lock_guard lock(mutex);
    running.erase(context);
    ++closing;
}

void CallTracker::ended()
{
    std::lock_guard lock(mutex);
    --closing;
    idle.notify_all();
}

void CallTracker::cancelAllAndWait()
{
    std::unique_lock lock(mutex);
    // A context leaves the set (under the lock) before it is destroyed, so the ones still in
    // it are alive while the lock is held.
    const std::set<grpc::ClientContext*> cancelling = running;
    for (grpc::ClientContext* context : cancelling) {
        if (running.count(context))
            context->TryCancel();
    }
    idle.wait(lock, [this] { return running.empty() && closing == 0; });
}

namespace {

class CommitCall final : public grpc::ClientUnaryReactor {
public:
    explicit CommitCall(std::shared_ptr<CallTracker> tracker) : tracker(std::move(tracker)) { promise.start(); }

    grpc::ClientContext context;
    v1::CommitRequest request;
    v1::CommitResponse response;
    QPromise<std::shared_ptr<CallResult<v1::CommitResponse>>> promise;
    const std::shared_ptr<CallTracker> tracker;

private:
    void OnDone(const grpc::Status& status) override
    {
        auto result = std::make_shared<CallResult<v1::CommitResponse>>();
        result->status = status;
        if (status.ok())
            result->answers.push_back(std::move(response));
        promise.addResult(std::move(result));
        promise.finish();
        endCall(this);
    }
};

}  // namespace

CallFuture<v1::CommitResponse> startCommit(v1::Firestore::Stub& stub, v1::CommitRequest request, const QString& idToken,
                                           std::shared_ptr<CallTracker> tracker)
{
    auto* call = new CommitCall(std::move(tracker));
    call->request = std::move(request);
    prepareContext(call->context, idToken, 60);
    CallFuture<v1::CommitResponse> future = call->promise.future();
    stub.async()->Commit(&call->context, &call->request, &call->response, call);
    call->tracker->started(&call->context);
    call->StartCall();
    return future;
}

}  // namespace cloud::wire
