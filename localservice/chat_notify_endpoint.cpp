#include "localservice/chat_notify_endpoint.h"

#include "localservice/outbox.h"
#include "localservice/request_reading.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/paths.h"

namespace localservice {

namespace {

// Ids arrive from outside and become path segments.
QString requiredSegment(const QJsonObject& body, const QString& key)
{
    const QString id = requiredText(body, key);
    try {
        cloud::validatePathSegment(id);
    } catch (const cloud::CloudError&) {
        throw HttpError(400, QStringLiteral("The field \"%1\" is missing or invalid.").arg(key));
    }
    return id;
}

constexpr qsizetype previewLength = 200;

}  // namespace

QCoro::Task<HttpResponse> answerChatNotify(HttpRequest request, cloud::CloudApp& app, Outbox outbox)
{
    const QString uid = authenticatedUid(request, *app.embeddedIdentity());
    const QJsonObject body = jsonBody(request);
    const QString chatId = requiredSegment(body, QStringLiteral("chatId"));
    const QString messageId = requiredSegment(body, QStringLiteral("messageId"));

    const cloud::DocumentReference chatRef = app.embeddedDocuments()->collection(QStringLiteral("group_chats")).doc(chatId);
    const cloud::DocumentSnapshot chat = co_await chatRef.get();
    const cloud::DocumentSnapshot message =
        co_await chatRef.collection(QStringLiteral("messages")).doc(messageId).get();
    if (!chat.exists || !message.exists)
        throw HttpError(404, QStringLiteral("The message was not found."));
    const cloud::ValueList members = chat.data.value(QStringLiteral("memberUids")).toList();
    if (message.data.value(QStringLiteral("senderUid")).toString() != uid || !members.contains(cloud::Value(uid)))
        throw HttpError(403, QStringLiteral("Only the sender can announce a message."));

    const QString groupName = chat.data.value(QStringLiteral("groupName")).toString();
    const QString sender = message.data.value(QStringLiteral("senderName")).toString();
    QString text = message.data.value(QStringLiteral("text")).toString();
    if (text.isEmpty())
        text = QStringLiteral("sent an attachment");
    for (const cloud::Value& member : members) {
        if (member.toString() == uid)
            continue;
        const auto account = app.embeddedIdentity()->account(member.toString());
        if (account && !account->email.isEmpty())
            outbox.send(account->email, QStringLiteral("New message in %1").arg(groupName),
                        QStringLiteral("%1: %2").arg(sender, text.left(previewLength)));
    }
    co_return HttpResponse::json({{QStringLiteral("ok"), true}});
}

}  // namespace localservice
