#pragma once

#include "platform/engine/codec/value.h"
#include "platform/engine/module/binary_messenger.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <optional>
#include <span>

// The raw bytes of an encoded message.
inline QByteArray toByteArray(const engine::codec::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A message's bytes as the codec reads them.
inline std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// An in-process host: keeps every message the module sends and answers it with `answerFor`,
// now or, with `answerLater`, on a later pass of the loop; it also calls the module's handlers.
class FakeHostMessenger : public engine::BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, ReplyCallback reply) override
    {
        received.append(message);
        const QByteArray answer = answerFor(channel, message);
        if (answerLater)
            QTimer::singleShot(0, [reply, answer] { reply(answer); });
        else
            reply(answer);
    }

    void setMessageHandler(const QString& channel, MessageHandler handler) override
    {
        if (handler)
            moduleHandlers.insert(channel, handler);
        else
            moduleHandlers.remove(channel);
    }

    // Sends a raw message to the module's handler and waits for its answer.
    QByteArray call(const QString& channel, const QByteArray& message)
    {
        std::optional<QByteArray> answer;
        moduleHandlers.value(channel)(message, [&answer](const QByteArray& reply) { answer = reply; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }))
            return "no answer";
        return *answer;
    }

    QHash<QString, MessageHandler> moduleHandlers;
    QList<QByteArray> received;
    bool answerLater = false;

protected:
    // The host's reply to one message the module sent.
    virtual QByteArray answerFor(const QString& channel, const QByteArray& message) = 0;
};
