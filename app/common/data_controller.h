#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

// The contract every workspace data controller shares with the root: the root calls
// `start` on every rebuild (so it must be cheap and silent when nothing changed) and
// runs `stop` after the frame, because stopping notifies.
class DataController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The user the controller was started for; none when never started or stopped.
    const std::optional<QString>& uid() const { return _uid; }

    // Returns at once for the current user; otherwise drops the old subscriptions and
    // state and subscribes for the new user. Never notifies.
    void start(const QString& uid);

    // Returns at once when not started; otherwise drops subscriptions and state, forgets
    // the user and notifies.
    void stop();

Q_SIGNALS:
    void changed();

protected:
    // Ends every live query; a stopped query must deliver nothing afterwards.
    virtual void cancel() {}
    // Empties the lists and resets the flags to their initial values.
    virtual void reset() {}
    // Opens the live queries for `uid()`.
    virtual void subscribe() {}

    // Wraps a query callback so that it runs only while this controller exists and is
    // still subscribed for the user it was made for. Cancelling a listen stops new
    // deliveries, but an event may already sit in the queue; every start and stop opens a
    // new round, and callbacks of an earlier round drop what they are given.
    template <typename Callback>
    auto whileSubscribed(Callback callback)
    {
        return [self = QPointer<DataController>(this), round = _round,
                callback = std::move(callback)](auto&&... args) {
            if (self && self->_round == round)
                callback(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::optional<QString> _uid;
    quint64 _round = 0;
};
