#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class CloudApp;
}

namespace localservice {

class RoomTokens;

// GET /api/token?room=&username= (signed in) -> {"token", "serverUrl", "role"}: a room
// token for a lesson the caller teaches or is enrolled in, with the caller's role from
// their profile (users/{uid}) in the token's metadata.
QCoro::Task<HttpResponse> answerRoomToken(HttpRequest request, cloud::CloudApp& app, RoomTokens tokens,
                                          QUrl roomHubUrl);

}  // namespace localservice
