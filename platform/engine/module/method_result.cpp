#include "platform/engine/module/method_result.h"

namespace engine {

MethodResult::MethodResult(Kind kind, QVariant value, QString code, QString message)
    : resultKind(kind), resultValue(std::move(value)), code(std::move(code)), message(std::move(message))
{
}

MethodResult MethodResult::success(QVariant value)
{
    return MethodResult(Kind::success, std::move(value), {}, {});
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    return MethodResult(Kind::error, std::move(details), std::move(code), std::move(message));
}

MethodResult MethodResult::notImplemented()
{
    return {};
}

}  // namespace engine
