#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class CloudApp;
}

namespace localservice {

class RoomTokens;

// GET /api/token?room=&username= (signed in) -> {"token", "serverUrl", "role"}: a room
// token for a lesson the caller teaches or is enrolled in, with the caller's role in the
// token's metadata. Both come from the records only the service writes: the lesson and
// its group ("tutor" for the tutor of both, "student" for one enrolled in both), never
// from the caller's own profile.
QCoro::Task<HttpResponse> answerRoomToken(HttpRequest request, cloud::CloudApp& app, RoomTokens tokens,
                                          QUrl roomHubUrl);

}  // namespace localservice
