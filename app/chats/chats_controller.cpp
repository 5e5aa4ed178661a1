#include "app/chats/chats_controller.h"

#include <algorithm>

ChatsController::ChatsController(ChatsRepository& repository, QObject* parent)
    : DataController(parent)
    , _repository(repository)
{
}

int ChatsController::unreadCount() const
{
    if (!uid())
        return 0;
    const QString user = *uid();
    return static_cast<int>(std::count_if(_chats.cbegin(), _chats.cend(), [&user](const GroupChat& chat) {
        return ChatsRepository::isUnread(chat, user);
    }));
}

std::optional<GroupChat> ChatsController::chatById(const QString& id) const
{
    const auto found =
        std::find_if(_chats.cbegin(), _chats.cend(), [&id](const GroupChat& chat) { return chat.id == id; });
    if (found == _chats.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<void> ChatsController::sendMessage(QString chatId, QString senderName, QString senderPhotoURL,
                                               QString text, QString senderUid,
                                               std::optional<ChatAttachment> attachment, QString messageId) const
{
    return _repository.sendMessage(std::move(chatId), std::move(senderName), std::move(senderPhotoURL),
                                   std::move(text), std::move(senderUid), std::move(attachment), std::move(messageId));
}

cloud::ListenerRegistration ChatsController::watchMessages(const QString& chatId,
                                                           ChatsRepository::ListCallback<ChatMessage> onList,
                                                           cloud::ErrorCallback onError) const
{
    return _repository.watchMessages(chatId, std::move(onList), std::move(onError));
}

QCoro::Task<QList<ChatMessage>> ChatsController::fetchMessagesBefore(QString chatId, cloud::Timestamp before) const
{
    return _repository.fetchMessagesBefore(std::move(chatId), before);
}

void ChatsController::markRead(const QString& chatId) const
{
    if (uid())
        _repository.markRead(chatId, *uid());
}

void ChatsController::cancel()
{
    chatsSubscription.remove();
}

void ChatsController::reset()
{
    // Also on a start for another user: one user never sees another's chats, not even
    // until the new list arrives.
    _chats = {};
    _loading = true;
}

void ChatsController::subscribe()
{
    chatsSubscription = _repository.watchChats(
        *uid(), whileSubscribed([this](const QList<GroupChat>& chats) {
            _chats = chats;
            _loading = false;
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _chats = {};
            _loading = false;
            Q_EMIT changed();
        }));
}
