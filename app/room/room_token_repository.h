#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

class HttpClient;

// What the service hands out for one join: the room access token, the media server to
// connect to, and the service's word on whether the user teaches the lesson (none when
// the answer did not say).
struct RoomToken {
    QString token;
    QString serverUrl;
    std::optional<bool> isTutor;
};

// Asks the service's API for a room token. Keeps no state: each call starts afresh.
class RoomTokenRepository {
public:
    explicit RoomTokenRepository(HttpClient& http);

    // Fails with ApiException: the server's own error text, the transport's fixed texts,
    // or "Could not join the lesson. Please try again." for an unusable answer or a room
    // name that cannot be sent as one query value.
    QCoro::Task<RoomToken> fetchToken(QString roomName, QString username);

private:
    QPointer<HttpClient> http;
};
