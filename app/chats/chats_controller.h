#pragma once

#include "app/chats/chats_repository.h"
#include "app/common/data_controller.h"

#include <optional>

// The signed-in user's group chats, kept live. The list is replaced on every change, never
// changed in place. Messages are not kept here: whoever shows a chat follows them.
class ChatsController : public DataController {
    Q_OBJECT

public:
    explicit ChatsController(ChatsRepository& repository, QObject* parent = nullptr);

    ChatsRepository& repository() const { return _repository; }
    // In chat order.
    const QList<GroupChat>& chats() const { return _chats; }
    // No chat list has arrived since construction, start or stop.
    bool loading() const { return _loading; }

    // Chats with a message the user has not read; 0 when stopped.
    int unreadCount() const;
    std::optional<GroupChat> chatById(const QString& id) const;

    QCoro::Task<void> sendMessage(QString chatId, QString senderName, QString senderPhotoURL, QString text,
                                  QString senderUid, std::optional<ChatAttachment> attachment = std::nullopt,
                                  QString messageId = {}) const;
    cloud::ListenerRegistration watchMessages(const QString& chatId, ChatsRepository::ListCallback<ChatMessage> onList,
                                              cloud::ErrorCallback onError) const;
    QCoro::Task<QList<ChatMessage>> fetchMessagesBefore(QString chatId, cloud::Timestamp before) const;
    // Marks the chat read for the started user; does nothing when stopped.
    void markRead(const QString& chatId) const;

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    ChatsRepository& _repository;
    QList<GroupChat> _chats;
    bool _loading = true;
    cloud::ListenerRegistration chatsSubscription;
};
