#include "app/api/api_exception.h"

#include <QJsonObject>

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : message(std::move(message)), statusCode(statusCode), whatText(this->message.toUtf8())
{
}

const char* ApiException::what() const noexcept { return whatText.constData(); }

namespace api {

ApiException _errorFrom(const HttpAnswer& answer)
{
    const QJsonValue error = answer.body.toObject().value(QLatin1String("error"));
    if (answer.body.isObject() && error.isString())
        return ApiException(error.toString(), answer.status);
    return ApiException(QStringLiteral("Request failed (%1).").arg(answer.status), answer.status);
}

ApiException _network(const HttpFailure& failure)
{
    if (failure.answer)
        return _errorFrom(*failure.answer);
    switch (failure.kind) {
    case HttpFailure::Kind::connectionTimeout:
    case HttpFailure::Kind::sendTimeout:
    case HttpFailure::Kind::receiveTimeout:
        return ApiException(QStringLiteral("The connection timed out. Please try again."));
    case HttpFailure::Kind::connectionError:
        return ApiException(QStringLiteral("No internet connection."));
    default:
        break;
    }
    return ApiException(failure.message.isEmpty() ? QStringLiteral("Network error. Please try again.")
                                                  : failure.message);
}

}  // namespace api
