#include "localservice/room_token_endpoint.h"

#include "localservice/request_reading.h"
#include "localservice/room_tokens.h"
#include "platform/cloud/cloud_app.h"

#include <QJsonDocument>

namespace localservice {

namespace {

// Longer names are cut, as the application cuts display names.
constexpr qsizetype maxNameLength = 300;

bool teachesOrAttends(const cloud::DocumentSnapshot& lesson, const QString& uid)
{
    if (lesson.data.value(QStringLiteral("tutorUid")).toString() == uid)
        return true;
    for (const cloud::Value& enrolled : lesson.data.value(QStringLiteral("enrolledUids")).toList()) {
        if (enrolled.toString() == uid)
            return true;
    }
    return false;
}

}  // namespace

QCoro::Task<HttpResponse> answerRoomToken(HttpRequest request, cloud::CloudApp& app, RoomTokens tokens,
                                          QUrl roomHubUrl)
{
    const QString uid = authenticatedUid(request, *app.embeddedIdentity());
    const QString room = request.query.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded);
    const QString username =
        request.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded).trimmed().left(maxNameLength);
    if (room.isEmpty() || username.isEmpty())
        throw HttpError(400, QStringLiteral("The query parameters \"room\" and \"username\" are required."));
    if (!RoomTokens::isValidRoomName(room))
        throw HttpError(400, QStringLiteral("The room name is invalid."));

    const cloud::QuerySnapshot lessons = co_await app.documents()
                                             .collection(QStringLiteral("group_lessons"))
                                             .whereEqualTo(QStringLiteral("roomName"), room)
                                             .get();
    const bool member = std::any_of(lessons.docs.cbegin(), lessons.docs.cend(),
                                    [&](const cloud::DocumentSnapshot& lesson) { return teachesOrAttends(lesson, uid); });
    if (!member)
        throw HttpError(403, QStringLiteral("You are not a participant of this lesson."));

    const cloud::DocumentSnapshot profile =
        co_await app.documents().collection(QStringLiteral("users")).doc(uid).get();
    const QString role = profile.data.value(QStringLiteral("role")).toString(QStringLiteral("student"));

    RoomGrant grant;
    grant.room = room;
    grant.identity = uid;
    grant.name = username;
    grant.metadata = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("role"), role}}).toJson(QJsonDocument::Compact));
    co_return HttpResponse::json({{QStringLiteral("token"), tokens.issue(grant)},
                                  {QStringLiteral("serverUrl"), roomHubUrl.toString()},
                                  {QStringLiteral("role"), role}});
}

}  // namespace localservice
