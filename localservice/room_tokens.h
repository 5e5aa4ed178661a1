#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace localservice {

// What a room token lets its holder do: join `room` as `identity` under `name`, with
// `metadata` (JSON text with "role") visible to the others.
struct RoomGrant {
    QString room;
    QString identity;
    QString name;
    QString metadata;
    qint64 expiresAt = 0;
};

// Room tokens of the local service, HMAC-signed with a key of its own kept in the data
// folder. The room hub verifies them with `verify`.
class RoomTokens {
public:
    static constexpr qint64 lifetimeSeconds = 6 * 60 * 60;

    // The key in <data folder>/localservice/room-token.key, created on first use.
    static RoomTokens open(const QString& dataFolder);
    explicit RoomTokens(QByteArray key) : key(std::move(key)) {}

    // grant.expiresAt is ignored: tokens expire lifetimeSeconds after platform::clock()'s now.
    QString issue(const RoomGrant& grant) const;
    // The grant of a well-signed, unexpired token; else none.
    std::optional<RoomGrant> verify(const QString& token) const;

    // A room name is used as one path segment: non-empty, at most 128 characters, no "/",
    // no control characters, not "." or "..", not of the reserved form __x__.
    static bool isValidRoomName(const QString& room);

private:
    QByteArray key;
};

}  // namespace localservice
