#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace engine {

// Carries encoded messages between the module and the host, by channel name. The module's
// messenger is the engine's; tests put an in-process fake host behind this interface.
class BinaryMessenger {
public:
    // Called at most once with the answer; an empty answer means "not implemented".
    using ReplyCallback = std::function<void(const QByteArray& reply)>;
    // Receives a message from the host; must call `reply` exactly once, now or later.
    using MessageHandler = std::function<void(const QByteArray& message, ReplyCallback reply)>;

    virtual ~BinaryMessenger() = default;

    // Sends to the host's handler of `channel`; a channel nobody handles answers empty.
    virtual void send(const QString& channel, const QByteArray& message, ReplyCallback reply) = 0;
    // Installs the module's handler for `channel`; an empty handler removes it.
    virtual void setMessageHandler(const QString& channel, MessageHandler handler) = 0;
};

}  // namespace engine
