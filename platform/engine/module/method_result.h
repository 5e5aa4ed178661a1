#pragma once

#include <QString>
#include <QVariant>

namespace engine {

// The outcome of a method call: a value, an error reported by the other side, or "not
// implemented" (nobody handles the channel, or the handler does not know the method).
class MethodResult {
public:
    enum class Kind { success, error, notImplemented };

    // Not implemented: the answer when nothing answers.
    MethodResult() = default;
    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message = {}, QVariant details = {});
    static MethodResult notImplemented();

    Kind kind() const { return resultKind; }
    bool isSuccess() const { return resultKind == Kind::success; }
    bool isError() const { return resultKind == Kind::error; }
    bool isNotImplemented() const { return resultKind == Kind::notImplemented; }

    // The success value (invalid QVariant for null).
    QVariant value() const { return resultValue; }
    QString errorCode() const { return code; }
    // Null when the error came without a message.
    QString errorMessage() const { return message; }
    QVariant errorDetails() const { return resultValue; }

private:
    MethodResult(Kind kind, QVariant value, QString code, QString message);

    Kind resultKind = Kind::notImplemented;
    QVariant resultValue;  // success value or error details
    QString code;
    QString message;
};

}  // namespace engine
