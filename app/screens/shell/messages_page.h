#pragma once

#include "app/chats/chat_records.h"
#include "platform/cloud/listener_registration.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class AuthController;
class ChatsController;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace conversation {
class ConversationList;
class MessageComposer;
class ThreadList;
}  // namespace conversation

// The shell's "messages" page: the user's group chats in a list at the left and the open
// chat at the right, with its live conversation (older messages load on scrolling up) and
// a composer that sends text and files. The first chat opens by itself; an open chat is
// marked read on every new message, so it never turns unread while it shows.
class MessagesPage : public QWidget {
    Q_OBJECT

public:
    // The level text of a group id, empty for a group the user does not have.
    using LevelLookup = std::function<QString(const QString& groupId)>;

    // Messages come in windows and pages of this many.
    static constexpr int pageSize = 30;
    // Within this distance of the end the view follows new messages.
    static constexpr int followEndPx = 80;
    // Within this distance of the top an older page loads.
    static constexpr int loadOlderPx = 40;

    // A file picked for the next send, with the id of the message that will carry it and,
    // once stored, its upload: a send tried again after a failure reuses both.
    struct PendingFile {
        QString path;
        QString name;
        qint64 size = 0;
        QString messageId;
        std::optional<ChatAttachment> uploaded;
    };

    MessagesPage(LevelLookup levelFor, ChatsController& chats, AuthController& auth, QWidget* parent = nullptr);
    ~MessagesPage() override;

    QString selectedChatId() const { return _selectedChatId; }
    const QList<ChatMessage>& olderMessages() const { return _olderMessages; }
    const QList<ChatMessage>& liveMessages() const { return _liveMessages; }
    // The conversation as shown: the older pages, then the live window.
    QList<ChatMessage> _messages() const { return _olderMessages + _liveMessages; }
    bool hasMore() const { return _hasMore; }
    bool loadingOlder() const { return _loadingOlder; }
    const QList<PendingFile>& pendingFiles() const { return _pendingFiles; }
    bool sending() const { return _sending; }
    bool stickToBottom() const { return _stickToBottom; }

    conversation::ThreadList* threadList() const { return threads; }
    conversation::ConversationList* conversationList() const { return conversationView; }
    conversation::MessageComposer* composer() const { return composerView; }

    // Opens the chat: the old one's live messages stop, the conversation, paging, composer
    // text and pending files start afresh, and the chat is marked read.
    void _select(const QString& chatId);
    // Asks for files and adds the acceptable ones to the pending files; empty and oversized
    // ones get a notice each.
    QCoro::Task<void> _pickFiles();
    // Sends the composer's text and pending files: one message per file (the text with the
    // first), or the text alone. Every failure ends in a notice or a log line, never a throw.
    QCoro::Task<void> _send();
    // Puts the page of messages before the first shown one in front of the conversation.
    QCoro::Task<void> _fetchOlder();
    // Opens the attachment outside the program, at the address the file store gives it now
    // where it is one of the store's own files; a refused or failed open shows a notice.
    QCoro::Task<void> _openAttachment(ChatAttachment attachment);
    void _toast(const QString& text);
    void _removePendingFile(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void retranslate();
    void redrawThreads();
    void redrawChatPane();
    void redrawComposer();
    void showMessages();
    void onLiveMessages(const QList<ChatMessage>& messages);
    void onScroll();
    void jumpToBottom();
    bool canSend() const;

    LevelLookup levelFor;
    ChatsController& chats;
    AuthController& auth;

    QString _selectedChatId;
    // Counts selections, so a result that belongs to a chat no longer open is dropped.
    quint64 selection = 0;
    cloud::ListenerRegistration messageSubscription;
    QList<ChatMessage> _olderMessages;
    QList<ChatMessage> _liveMessages;
    bool _hasMore = false;
    bool _loadingOlder = false;
    QList<PendingFile> _pendingFiles;
    // The id of the message that carries the composer's text, from its first attempt until
    // it is stored.
    QString textMessageId;
    bool _sending = false;
    bool _stickToBottom = true;
    bool selectionAsked = false;

    QLabel* title;
    QLabel* summary;
    QStackedLayout* cardPages;
    QWidget* spinnerPage;
    QWidget* emptyPage;
    QWidget* chatsPage;
    conversation::ThreadList* threads;
    QWidget* chatPane;
    QVBoxLayout* chatPaneColumn;
    QWidget* header = nullptr;
    conversation::ConversationList* conversationView;
    conversation::MessageComposer* composerView;
};
