#include "app/chats/chats_repository.h"

#include "app/api/api_exception.h"
#include "app/api/http_client.h"
#include "app/common/dropped_failures.h"
#include "app/common/snapshot_records.h"
#include "platform/cloud/files.h"
#include "platform/cloud/identity.h"
#include "platform/cloud/paths.h"
#include "platform/system/clock.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {

constexpr int messagePageSize = 30;
constexpr qsizetype maxDisplayNameUnits = 300;
constexpr qsizetype maxObjectNameUnits = 80;

const QString attachmentFallbackName = QStringLiteral("Attachment");

// The first `units` code units, without a trailing half of a surrogate pair.
QString cutAtUnits(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    QString cut = text.left(units);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

QList<ChatMessage> messagesOldestFirst(const cloud::QuerySnapshot& newestFirst)
{
    QList<ChatMessage> messages;
    messages.reserve(newestFirst.size());
    for (auto document = newestFirst.docs.crbegin(); document != newestFirst.docs.crend(); ++document)
        messages.append(ChatMessage::fromDoc(document->data));
    return messages;
}

// A send's documents, built field by field in name order: each name and value is moved in at
// the end of the map, where a map made from a list copies each of them and looks for its place.
class FieldsInOrder {
public:
    FieldsInOrder& add(QString name, cloud::Value value)
    {
        fields.emplace_hint(fields.end(), std::move(name), std::move(value));
        return *this;
    }
    cloud::ValueMap take() { return cloud::ValueMap(std::move(fields)); }

private:
    std::map<QString, cloud::Value> fields;
};

// Work nobody waits for: its failure stays inside it.
QCoro::Task<void> setReadMark(cloud::DocumentReference chat, QString uid)
{
    try {
        const cloud::ValueMap fields{{QStringLiteral("lastReads.") + uid, cloud::Value::serverTimestamp()}};
        co_await chat.update(fields);
    } catch (...) {
        dropped::logFailure("Marking a chat read");
    }
}

}  // namespace

ChatsRepository::ChatsRepository(HttpClient& http, cloud::Documents& documents, cloud::Files& files,
                                 cloud::Identity& identity)
    : http(http)
    , documents(documents)
    , files(files)
    , identity(identity)
    , chats(documents.collection(QStringLiteral("group_chats")))
{
}

cloud::DocumentReference ChatsRepository::chatDocument(const QString& chatId) const
{
    return chats.doc(chatId);
}

cloud::ListenerRegistration ChatsRepository::watchChats(const QString& uid, ListCallback<GroupChat> onList,
                                                        cloud::ErrorCallback onError) const
{
    const cloud::Query query = chats.whereArrayContains(QStringLiteral("memberUids"), uid);
    return watchSnapshotRecords<GroupChat>(
        query, [](const cloud::DocumentSnapshot& document) { return GroupChat::fromDoc(document.id, document.data); },
        std::move(onList), std::move(onError),
        [order = std::make_shared<chats::LiveChatOrder>()](std::vector<const GroupChat*>& chats) { order->arrange(chats); });
}

cloud::ListenerRegistration ChatsRepository::watchMessages(const QString& chatId, ListCallback<ChatMessage> onList,
                                                           cloud::ErrorCallback onError) const
{
    const cloud::Query query = chatDocument(chatId)
                                   .collection(QStringLiteral("messages"))
                                   .orderBy(QStringLiteral("createdAt"), cloud::Query::Direction::Descending)
                                   .limit(messagePageSize);
    return watchSnapshotRecords<ChatMessage>(
        query, [](const cloud::DocumentSnapshot& document) { return ChatMessage::fromDoc(document.data); },
        std::move(onList), std::move(onError),
        [](std::vector<const ChatMessage*>& newestFirst) { std::reverse(newestFirst.begin(), newestFirst.end()); });
}

QCoro::Task<QList<ChatMessage>> ChatsRepository::fetchMessagesBefore(QString chatId, cloud::Timestamp before) const
{
    const cloud::Query query = chatDocument(chatId)
                                   .collection(QStringLiteral("messages"))
                                   .whereLessThan(QStringLiteral("createdAt"), before)
                                   .orderBy(QStringLiteral("createdAt"), cloud::Query::Direction::Descending)
                                   .limit(messagePageSize);
    cloud::QuerySnapshot page;
    try {
        page = co_await query.get();
    } catch (const cloud::CloudError& error) {
        if (error.kind() == cloud::CloudError::Kind::Database)
            throw ApiException(QStringLiteral("Could not load older messages."));
        throw;
    }
    co_return messagesOldestFirst(page);
}

QCoro::Task<void> ChatsRepository::sendMessage(QString chatId, QString senderName, QString senderPhotoURL,
                                               QString text, QString senderUid,
                                               std::optional<ChatAttachment> attachment, QString messageId) const
{
    const QString trimmed = text.trimmed();
    if ((trimmed.isEmpty() && !attachment) || trimmed.size() > maxTextUnits)
        throw ApiException(QStringLiteral("Message is empty or too long."));

    QString preview = trimmed;
    if (preview.isEmpty()) {
        const QString name = attachment->name.isEmpty() ? attachmentFallbackName : attachment->name;
        preview = QStringLiteral("📎 ") + name;
    }

    const cloud::DocumentReference chat = chatDocument(chatId);
    const cloud::CollectionReference messages = chat.collection(QStringLiteral("messages"));
    const cloud::DocumentReference message = messageId.isEmpty() ? messages.doc() : messages.doc(messageId);
    FieldsInOrder messageFields;
    if (attachment)
        messageFields.add(QStringLiteral("attachment"), attachment->toMap());
    const cloud::ValueMap messageData = messageFields.add(QStringLiteral("createdAt"), cloud::Value::serverTimestamp())
                                            .add(QStringLiteral("senderName"), senderName)
                                            .add(QStringLiteral("senderPhotoURL"), std::move(senderPhotoURL))
                                            .add(QStringLiteral("senderUid"), senderUid)
                                            .add(QStringLiteral("text"), trimmed)
                                            .take();
    cloud::ValueMap lastMessage = FieldsInOrder()
                                      .add(QStringLiteral("at"), cloud::Value::serverTimestamp())
                                      .add(QStringLiteral("senderName"), std::move(senderName))
                                      .add(QStringLiteral("senderUid"), senderUid)
                                      .add(QStringLiteral("text"), std::move(preview))
                                      .take();
    const cloud::ValueMap chatUpdate =
        FieldsInOrder()
            .add(QStringLiteral("lastMessage"), std::move(lastMessage))
            .add(QStringLiteral("lastReads.") + senderUid, cloud::Value::serverTimestamp())
            .take();

    cloud::WriteBatch batch = documents.batch();
    batch.set(message, messageData);
    batch.update(chat, chatUpdate);
    try {
        co_await batch.commit();
    } catch (const cloud::CloudError& error) {
        if (error.kind() == cloud::CloudError::Kind::Database)
            throw ApiException(QStringLiteral("Message not sent. Please try again."));
        throw;
    }
    _notify(QPointer<HttpClient>(&http), QPointer<cloud::Identity>(&identity), chatId, message.id());
}

QString ChatsRepository::newMessageId()
{
    return cloud::autoId();
}

QCoro::Task<void> ChatsRepository::_notify(QPointer<HttpClient> http, QPointer<cloud::Identity> identity,
                                           QString chatId, QString messageId)
{
    try {
        if (!identity)
            co_return;
        const cloud::UserPtr user = identity->currentUser();
        if (!user)
            co_return;
        const QString token = co_await user->getIdToken(false);
        if (token.isEmpty() || !http)
            co_return;
        const QJsonObject body{{QStringLiteral("chatId"), chatId}, {QStringLiteral("messageId"), messageId}};
        const HttpHeaders headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
        const QString path = QStringLiteral("/api/group-chats/notify");
        co_await http->post(path, body, headers);
    } catch (...) {
        dropped::logFailure("Notifying a group chat's members");
    }
}

QCoro::Task<ChatAttachment> ChatsRepository::uploadAttachment(QString chatId, QString fileName, QString filePath,
                                                              QString uid) const
{
    const QFileInfo file(filePath);
    if (!file.exists() || !file.isFile())
        throw std::runtime_error("The file to attach cannot be read.");
    const qint64 size = file.size();
    if (size < 1)
        throw ApiException(QStringLiteral("That file looks empty — choose another one."));
    if (size >= attachmentSizeLimit)
        throw ApiException(QStringLiteral("That file is too large. Choose one under 10 MB."));

    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString contentType =
        type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
    const QString objectName =
        QString::number(platform::clock().now().toMSecsSinceEpoch()) + u'-' + _safeObjectName(fileName);
    const QString objectPath = QStringLiteral("chat_attachments/%1/%2/%3").arg(chatId, uid, objectName);

    QUrl address;
    try {
        co_await files.putFile(objectPath, filePath, contentType);
        address = co_await files.downloadUrl(objectPath);
    } catch (const cloud::CloudError& error) {
        if (error.kind() == cloud::CloudError::Kind::FileStore)
            throw ApiException(QStringLiteral("Upload failed. Please try again."));
        throw;
    }

    const QString displayName =
        fileName.isEmpty() ? attachmentFallbackName : cutAtUnits(fileName, maxDisplayNameUnits);
    co_return ChatAttachment{address.toString(QUrl::FullyEncoded), displayName, contentType, size};
}

QCoro::Task<QUrl> ChatsRepository::attachmentAddress(QUrl stored) const
{
    co_return co_await files.openableUrl(std::move(stored));
}

void ChatsRepository::markRead(const QString& chatId, const QString& uid) const
{
    try {
        setReadMark(chatDocument(chatId), uid);
    } catch (const cloud::CloudError&) {
        // An id that cannot name a document has no read mark to set.
        dropped::logFailure("Marking a chat read");
    }
}

bool ChatsRepository::isUnread(const GroupChat& chat, const QString& uid)
{
    if (!chat.lastMessage || chat.lastMessage->senderUid == uid)
        return false;
    const auto read = chat.lastReads.constFind(uid);
    if (read == chat.lastReads.constEnd() || !read->has_value())
        return true;
    if (!chat.lastMessage->at)
        return false;
    return **read < *chat.lastMessage->at;
}

QString ChatsRepository::_safeObjectName(const QString& fileName)
{
    // Spelled out rather than \w, which could take in letters beyond ASCII.
    static const QRegularExpression unsafeRun(QStringLiteral("[^A-Za-z0-9_.\\- ]+"));
    QString name = QString(fileName).replace(unsafeRun, QStringLiteral("_")).trimmed();
    if (name.isEmpty())
        return QStringLiteral("file");
    return name.size() > maxObjectNameUnits ? name.right(maxObjectNameUnits) : name;
}
