#include "localservice/room_token_endpoint.h"

#include "localservice/request_reading.h"
#include "localservice/room_tokens.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/paths.h"

#include <QJsonDocument>

namespace localservice {

namespace {

// Longer names are cut, as the application cuts display names.
constexpr qsizetype maxNameLength = 300;

bool listsUid(const cloud::ValueMap& record, const QString& field, const QString& uid)
{
    return record.value(field).toList().contains(cloud::Value(uid));
}

// The caller's role in the lesson, as the lesson and its group record it; none for one who
// neither teaches nor attends it.
QCoro::Task<std::optional<QString>> roleIn(cloud::EmbeddedDocuments& documents, cloud::DocumentSnapshot lesson,
                                           QString uid)
{
    const QString groupId = lesson.data.value(QStringLiteral("groupId")).toString();
    if (groupId.isEmpty())
        co_return std::nullopt;
    try {
        cloud::validatePathSegment(groupId);
    } catch (const cloud::CloudError&) {
        co_return std::nullopt;
    }
    const cloud::DocumentSnapshot group = co_await documents.collection(QStringLiteral("groups")).doc(groupId).get();
    if (!group.exists)
        co_return std::nullopt;
    const cloud::Value caller(uid);
    if (lesson.data.value(QStringLiteral("tutorUid")) == caller && group.data.value(QStringLiteral("tutorUid")) == caller)
        co_return QStringLiteral("tutor");
    if (listsUid(lesson.data, QStringLiteral("enrolledUids"), uid) && listsUid(group.data, QStringLiteral("enrolledUids"), uid))
        co_return QStringLiteral("student");
    co_return std::nullopt;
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

    cloud::EmbeddedDocuments& documents = *app.embeddedDocuments();
    const cloud::QuerySnapshot lessons = co_await documents.collection(QStringLiteral("group_lessons"))
                                             .whereEqualTo(QStringLiteral("roomName"), room)
                                             .get();
    std::optional<QString> role;
    for (const cloud::DocumentSnapshot& lesson : lessons.docs) {
        role = co_await roleIn(documents, lesson, uid);
        if (role)
            break;
    }
    if (!role)
        throw HttpError(403, QStringLiteral("You are not a participant of this lesson."));

    RoomGrant grant;
    grant.room = room;
    grant.identity = uid;
    grant.name = username;
    grant.metadata = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("role"), *role}}).toJson(QJsonDocument::Compact));
    co_return HttpResponse::json({{QStringLiteral("token"), tokens.issue(grant)},
                                  {QStringLiteral("serverUrl"), roomHubUrl.toString()},
                                  {QStringLiteral("role"), *role}});
}

}  // namespace localservice
