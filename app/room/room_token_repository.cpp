#include "app/room/room_token_repository.h"

#include "app/api/api_exception.h"
#include "app/api/http_client.h"
#include "app/common/dropped_failures.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/paths.h"

#include <QJsonObject>

namespace {

const QString couldNotJoin = QStringLiteral("Could not join the lesson. Please try again.");

// The room name comes from a lesson document; the service treats it as one path segment,
// so anything that could not be one is refused here rather than sent.
bool isSendableRoomName(const QString& roomName)
{
    try {
        cloud::validatePathSegment(roomName);
    } catch (const cloud::CloudError&) {
        return false;
    }
    return true;
}

// The signed-in account's identity token; none when nobody is signed in or it cannot be
// had. The token request then simply goes without it.
QCoro::Task<QString> identityTokenIfAny()
{
    try {
        if (!cloud::CloudApp::hasInstance())
            co_return QString();
        const cloud::UserPtr user = cloud::CloudApp::instance().identity().currentUser();
        if (!user)
            co_return QString();
        co_return co_await user->getIdToken();
    } catch (...) {
        dropped::logFailure("Reading the identity token for a room token");
        co_return QString();
    }
}

}  // namespace

RoomTokenRepository::RoomTokenRepository(HttpClient& http)
    : http(&http)
{
}

QCoro::Task<RoomToken> RoomTokenRepository::fetchToken(QString roomName, QString username)
{
    if (!isSendableRoomName(roomName))
        throw ApiException(couldNotJoin);

    const QString idToken = co_await identityTokenIfAny();
    HttpHeaders headers;
    if (!idToken.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + idToken.toUtf8()});

    if (!http)
        throw ApiException(QStringLiteral("Network error. Please try again."));
    QueryParameters query;
    query.append(qMakePair(QString::fromLatin1("room"), roomName));
    query.append(qMakePair(QString::fromLatin1("username"), username));
    HttpAnswer answer;
    try {
        answer = co_await http->get(QString::fromLatin1("/api/token"), query, headers);
    } catch (const HttpFailure& failure) {
        throw api::_network(failure);
    }
    if (answer.status < 200 || answer.status > 299)
        throw api::_errorFrom(answer);

    const QJsonObject body = answer.body.toObject();
    const QJsonValue token = body.value(QLatin1String("token"));
    const QJsonValue serverUrl = body.value(QLatin1String("serverUrl"));
    if (!token.isString() || token.toString().isEmpty() || !serverUrl.isString() || serverUrl.toString().isEmpty())
        throw ApiException(couldNotJoin);
    const QJsonValue role = body.value(QLatin1String("role"));
    std::optional<bool> isTutor;
    if (role.isString())
        isTutor = role.toString() == QLatin1String("tutor");
    co_return RoomToken{token.toString(), serverUrl.toString(), isTutor};
}
