#pragma once

#include "app/api/http_client.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// The one error whose message is shown to the user unchanged. The status is kept for the
// caller and shown nowhere.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    QString message;
    std::optional<int> statusCode;

    const char* what() const noexcept override;

private:
    QByteArray whatText;
};

// The rules every caller of the service's API shares to turn a failed exchange into an
// ApiException, so the same failure reads the same wherever it happens.
namespace api {

// An answer whose status is outside 200..299: the server's own {"error": "..."} text when it
// gave one, otherwise "Request failed (<status>).".
ApiException _errorFrom(const HttpAnswer& answer);

// A failure of the HTTP client: the answer rule when it carries an answer, otherwise a fixed
// text per kind of failure.
ApiException _network(const HttpFailure& failure);

}  // namespace api
