#pragma once

#include "app/chats/chat_records.h"
#include "platform/cloud/documents.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class HttpClient;

namespace cloud {
class Files;
class Identity;
}  // namespace cloud

// The group chats' queries and writes over the cloud document store and file store, and
// the notification call to the service. Holds no state of its own beyond the services it
// works with, which must outlive it.
class ChatsRepository {
public:
    template <typename Record>
    using ListCallback = std::function<void(const QList<Record>&)>;

    ChatsRepository(HttpClient& http, cloud::Documents& documents, cloud::Files& files, cloud::Identity& identity);

    // The chats listing `uid` among "memberUids", in chat order, on every change; or one
    // error after which nothing more arrives.
    cloud::ListenerRegistration watchChats(const QString& uid, ListCallback<GroupChat> onList,
                                           cloud::ErrorCallback onError) const;
    // The newest 30 messages of the chat, oldest first, on every change.
    cloud::ListenerRegistration watchMessages(const QString& chatId, ListCallback<ChatMessage> onList,
                                              cloud::ErrorCallback onError) const;
    // Up to 30 messages strictly older than `before`, oldest first. A database failure
    // throws ApiException "Could not load older messages.".
    QCoro::Task<QList<ChatMessage>> fetchMessagesBefore(QString chatId, cloud::Timestamp before) const;

    // Writes the message and the chat's last message and sender's read mark in one atomic
    // batch, then announces it to the service without waiting. Throws ApiException for an
    // empty or over-long text, or when the database refuses the batch. `messageId` (from
    // newMessageId, empty: a new one) is the message document's id: a failed send may
    // still have landed with its answer lost, so sending the same message again under the
    // same id overwrites it instead of showing it twice.
    QCoro::Task<void> sendMessage(QString chatId, QString senderName, QString senderPhotoURL, QString text,
                                  QString senderUid, std::optional<ChatAttachment> attachment = std::nullopt,
                                  QString messageId = {}) const;
    // An id for a message not sent yet, chosen once before its first attempt.
    static QString newMessageId();

    // Stores the file under the chat's attachments and describes it for a message. Throws
    // ApiException for an empty file, one of 10 MiB or more, or a failed upload.
    QCoro::Task<ChatAttachment> uploadAttachment(QString chatId, QString fileName, QString filePath,
                                                 QString uid) const;

    // The address to open for an attachment's stored address (see cloud::Files::openableUrl).
    // Throws cloud::CloudError when the attachment's file is gone or may not be read.
    QCoro::Task<QUrl> attachmentAddress(QUrl stored) const;

    // Sets the user's read mark to the server's time; returns at once and drops failures.
    void markRead(const QString& chatId, const QString& uid) const;

    // The chat's last message came from someone else after the user's read mark.
    static bool isUnread(const GroupChat& chat, const QString& uid);

    // The file name reduced to letters, digits, "_", ".", "-" and blanks, fit for an
    // object path: runs of anything else become one "_"; at most its last 80 characters.
    static QString _safeObjectName(const QString& fileName);

    // Largest text of a message, in UTF-16 code units.
    static constexpr qsizetype maxTextUnits = 2000;
    // Attachments must be smaller than this (10 MiB).
    static constexpr qint64 attachmentSizeLimit = 10 * 1024 * 1024;

private:
    cloud::DocumentReference chatDocument(const QString& chatId) const;
    // Announces the message to the service as the signed-in user; every failure is
    // dropped, and nothing is sent without a user and an identity token. Runs detached,
    // so it holds the client and the identity by guarded pointers.
    static QCoro::Task<void> _notify(QPointer<HttpClient> http, QPointer<cloud::Identity> identity, QString chatId,
                                     QString messageId);

    HttpClient& http;
    cloud::Documents& documents;
    cloud::Files& files;
    cloud::Identity& identity;
    // Every send, read mark and listen starts here: made once.
    const cloud::CollectionReference chats;
};
