#include "platform/engine/module/method_channel.h"

#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/value_conversion.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace engine {

namespace {

QByteArray toByteArray(const codec::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// The answer to one call. A messenger may answer before send() returns or much later;
// the awaiter covers both.
struct PendingReply {
    std::optional<QByteArray> reply;
    std::coroutine_handle<> waiter;

    void deliver(const QByteArray& bytes)
    {
        if (reply)
            return;
        reply = bytes;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

struct ReplyAwaiter {
    std::shared_ptr<PendingReply> pending;

    bool await_ready() const { return pending->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
    QByteArray await_resume() const { return *pending->reply; }
};

MethodResult toMethodResult(const QByteArray& reply)
{
    auto envelope = codec::decodeEnvelope(bytesOf(reply));
    if (!envelope)
        throw MalformedReply("the reply is not a valid method envelope");
    switch (envelope->kind) {
    case codec::Envelope::Kind::success:
        return MethodResult::success(toVariant(envelope->result));
    case codec::Envelope::Kind::error:
        return MethodResult::error(QString::fromStdString(envelope->errorCode),
                                   envelope->errorMessage ? QString::fromStdString(*envelope->errorMessage)
                                                          : QString(),
                                   toVariant(envelope->errorDetails));
    case codec::Envelope::Kind::notImplemented:
        break;
    }
    return MethodResult::notImplemented();
}

codec::Bytes toEnvelope(const MethodResult& result)
{
    switch (result.kind()) {
    case MethodResult::Kind::success:
        return codec::encodeSuccessEnvelope(fromVariant(result.value()));
    case MethodResult::Kind::error:
        return codec::encodeErrorEnvelope(
            result.errorCode().toStdString(),
            result.errorMessage().isNull() ? std::nullopt : std::optional(result.errorMessage().toStdString()),
            fromVariant(result.errorDetails()));
    case MethodResult::Kind::notImplemented:
        break;
    }
    return {};
}

// Runs one call from the host to its end and answers it exactly once; nothing it throws
// leaves this task.
QCoro::Task<> answerCall(MethodChannel::MethodCallHandler handler, QByteArray message,
                         BinaryMessenger::ReplyCallback reply)
{
    codec::Bytes answer;
    try {
        auto call = codec::decodeMethodCall(bytesOf(message));
        if (!call) {
            answer = codec::encodeErrorEnvelope("malformed-call", "the message is not a valid method call");
        } else {
            MethodResult result = co_await handler(QString::fromStdString(call->method), toVariant(call->arguments));
            answer = toEnvelope(result);
        }
    } catch (const std::exception& e) {
        answer = codec::encodeErrorEnvelope("error", std::string(e.what()));
    } catch (...) {
        answer = codec::encodeErrorEnvelope("error", std::nullopt);
    }
    reply(toByteArray(answer));
}

}  // namespace

MethodChannel::MethodChannel(QString name, BinaryMessenger& messenger)
    : channelName(std::move(name)), messenger(&messenger)
{
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    // Everything the call needs is taken before the first suspension: the channel object
    // may be gone by the time the answer arrives.
    const QByteArray call = toByteArray(codec::encodeMethodCall({method.toStdString(), fromVariant(arguments)}));
    auto pending = std::make_shared<PendingReply>();
    messenger->send(channelName, call, [pending](const QByteArray& reply) { pending->deliver(reply); });
    // A named awaiter: g++ 12 destroys a braced temporary inside co_await twice, which
    // would release `pending` once too often.
    ReplyAwaiter awaiter{pending};
    const QByteArray reply = co_await awaiter;
    co_return toMethodResult(reply);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        messenger->setMessageHandler(channelName, {});
        return;
    }
    messenger->setMessageHandler(channelName,
                                 [handler = std::move(handler)](const QByteArray& message,
                                                                BinaryMessenger::ReplyCallback reply) {
                                     answerCall(handler, message, std::move(reply));
                                 });
}

}  // namespace engine
