#include "platform/system/reply_end.h"

#include <QNetworkReply>
#include <coroutine>
#include <memory>
#include <utility>

namespace platform {

namespace {

class ReplyEnd {
public:
    explicit ReplyEnd(QNetworkReply* reply) : reply(reply) { state->finished = reply->isFinished(); }

    bool await_ready() const { return state->finished; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        state->waiter = waiter;
        const auto end = [state = state](bool finished) {
            // The reply that finished is deleted later: that end is not a second one.
            if (std::exchange(state->ended, true))
                return;
            state->finished = finished;
            state->waiter.resume();
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, [end] { end(true); });
        QObject::connect(reply, &QObject::destroyed, [end] { end(false); });
    }

    bool await_resume() const { return state->finished; }

private:
    struct State {
        std::coroutine_handle<> waiter;
        bool ended = false;
        bool finished = false;
    };

    QNetworkReply* reply;
    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace

QCoro::Task<bool> replyFinished(QNetworkReply* reply)
{
    ReplyEnd end(reply);
    const bool finished = co_await end;
    co_return finished;
}

}  // namespace platform
