#include "localservice/room_tokens.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/embedded_identity_storage.h"
#include "platform/cloud/embedded/embedded_identity_tokens.h"
#include "platform/cloud/paths.h"
#include "platform/system/clock.h"

#include <QDir>
#include <QJsonObject>

namespace localservice {

namespace {

const QString issuer = QStringLiteral("mivora-local-service");

}  // namespace

RoomTokens RoomTokens::open(const QString& dataFolder)
{
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("localservice"));
    cloud::embedded::ensurePrivateFolder(folder);
    return RoomTokens(cloud::embedded::loadOrCreateKey(folder + QStringLiteral("/room-token.key")));
}

QString RoomTokens::issue(const RoomGrant& grant) const
{
    const qint64 now = platform::clock().now().toSecsSinceEpoch();
    const QJsonObject claims{
        {QStringLiteral("iss"), issuer},
        {QStringLiteral("sub"), grant.identity},
        {QStringLiteral("name"), grant.name},
        {QStringLiteral("metadata"), grant.metadata},
        {QStringLiteral("video"), QJsonObject{{QStringLiteral("room"), grant.room}, {QStringLiteral("roomJoin"), true}}},
        {QStringLiteral("iat"), double(now)},
        {QStringLiteral("exp"), double(now + lifetimeSeconds)},
    };
    return cloud::embedded::signToken(claims, key);
}

std::optional<RoomGrant> RoomTokens::verify(const QString& token) const
{
    const auto claims = cloud::embedded::verifyToken(token, key, platform::clock().now().toSecsSinceEpoch());
    if (!claims || claims->value(QStringLiteral("iss")).toString() != issuer)
        return std::nullopt;
    const QJsonObject video = claims->value(QStringLiteral("video")).toObject();
    RoomGrant grant{video.value(QStringLiteral("room")).toString(), claims->value(QStringLiteral("sub")).toString(),
                    claims->value(QStringLiteral("name")).toString(),
                    claims->value(QStringLiteral("metadata")).toString(),
                    qint64(claims->value(QStringLiteral("exp")).toDouble())};
    if (!video.value(QStringLiteral("roomJoin")).toBool() || !isValidRoomName(grant.room) || grant.identity.isEmpty())
        return std::nullopt;
    return grant;
}

bool RoomTokens::isValidRoomName(const QString& room)
{
    if (room.size() > 128)
        return false;
    for (const QChar c : room) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    try {
        cloud::validatePathSegment(room);
    } catch (const cloud::CloudError&) {
        return false;
    }
    return true;
}

}  // namespace localservice
