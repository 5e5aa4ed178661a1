#pragma once

#include "localservice/http_messages.h"

#include <QCoro/QCoroTask>

namespace cloud {
class CloudApp;
}

namespace localservice {

class Outbox;

// POST /api/group-chats/notify {"chatId", "messageId"} (signed in, by the message's
// sender): tells the chat's other members by e-mail (the outbox) that a message arrived.
QCoro::Task<HttpResponse> answerChatNotify(HttpRequest request, cloud::CloudApp& app, Outbox outbox);

}  // namespace localservice
