#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

namespace localservice {

// One request as the endpoints see it, copied out of the server's own request object so
// that handlers may suspend without holding on to it.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    // The path as sent, still percent-encoded.
    QString encodedPath;
    QUrlQuery query;
    QByteArray authorization;
    QByteArray contentType;
    QByteArray body;
    // The requester's network address, for limits per client.
    QString client;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static HttpResponse json(const QJsonObject& object, int status = 200);
    // {"error": message}; the client shows the message unchanged.
    static HttpResponse error(int status, const QString& message);
    static HttpResponse html(const QString& page, int status = 200);
};

// Thrown by an endpoint to answer {"error": message} with the status.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const QString& message)
        : std::runtime_error(message.toStdString()), code(status), text(message) {}

    int status() const { return code; }
    QString message() const { return text; }

private:
    int code;
    QString text;
};

}  // namespace localservice
