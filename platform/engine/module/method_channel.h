#pragma once

#include "platform/engine/module/binary_messenger.h"
#include "platform/engine/module/method_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace engine {

// An answer that is not a valid envelope of the standard method encoding.
class MalformedReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A named channel carrying method calls in the standard method encoding, in both directions.
class MethodChannel {
public:
    // Handles a call from the host. An exception it throws is answered as an error.
    using MethodCallHandler = std::function<QCoro::Task<MethodResult>(QString method, QVariant arguments)>;

    MethodChannel(QString name, BinaryMessenger& messenger);

    const QString& name() const { return channelName; }

    // Calls `method` on the host. Throws UnsupportedValue when the arguments cannot be
    // encoded and MalformedReply when the answer cannot be decoded. The messenger must
    // outlive the call.
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

    // Installs the handler for calls from the host; an empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    QString channelName;
    BinaryMessenger* messenger;
};

}  // namespace engine
