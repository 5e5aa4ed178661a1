#pragma once

#include "app/chats/chat_records.h"
#include "app/screens/shell/conversation_views.h"

#include <QList>
#include <QScrollArea>

namespace conversation {

// The scrolling conversation: a row per message under its day pills, or the no-messages
// notice. Rows whose message and predecessor stay the same are kept when the messages
// change, so a new message or an older page touches only the rows around it.
class ConversationList : public QScrollArea {
    Q_OBJECT

public:
    // On a wide screen the conversation stays a centred column of this width, so that a
    // reader's eye moves between the two sides' bubbles, not across the screen.
    static constexpr int readingWidth = 960;

    explicit ConversationList(OpenAttachment onOpen, QWidget* parent = nullptr);

    void setMessages(const QList<ChatMessage>& messages, const QString& uid);
    // Draws every row anew, in the current language.
    void retranslate();
    QList<MessageRow*> rows() const { return rowWidgets; }

    // While set, every growth of the content keeps the view at its end.
    void setFollowEnd(bool follow);
    // Jumps to the end at once, without animation.
    void jumpToEnd();
    int offset() const;
    int maxOffset() const;

Q_SIGNALS:
    // The view's scroll offset changed (by the user or by a jump).
    void scrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MessageRow* makeRow(const ChatMessage* previous, const ChatMessage& message) const;

    OpenAttachment onOpen;
    QString uid;
    QList<ChatMessage> shown;
    QList<MessageRow*> rowWidgets;
    QWidget* content;
    QWidget* noMessages;
    bool followEnd = true;
};

}  // namespace conversation
