#pragma once

#include "app/chats/chat_records.h"
#include "app/screens/shell/conversation_views.h"

#include <QList>
#include <QScrollArea>

namespace conversation {

// The scrolling conversation: a row per message under its day pills, or the no-messages
// notice. Rows whose message and predecessor stay the same are kept when the messages
// change, so a new message or an older page touches only the rows around it.
//
// A long history holds thousands of rows, so the column is placed by hand rather than by a
// layout: each row is measured once for the view's width, the rows' tops are running sums
// that a change recomputes only from the first row it touched, and only the rows in and
// near the view are shown and placed (a hidden row is not moved, painted or laid out, so
// its geometry is only right while it shows).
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
    // Scrolls as little as needed to bring the row, and `margin` pixels around it, into view.
    void ensureRowVisible(const MessageRow* row, int margin);

Q_SIGNALS:
    // The view's scroll offset changed (by the user or by a jump).
    void scrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MessageRow* makeRow(const ChatMessage* previous, const ChatMessage& message) const;
    void dropRow(MessageRow* row);
    // Measures the rows from `first` on (all of them when the width changed) and sizes the
    // column.
    void place(qsizetype first);
    // Where row `index` stands in the column.
    QRect rowBox(qsizetype index) const;
    // Shows the rows that reach into the view or near it, and hides the rest.
    void showRowsInView();

    OpenAttachment onOpen;
    QString uid;
    QList<ChatMessage> shown;
    QList<MessageRow*> rowWidgets;
    // Each row's height at the placed width, kept here so that placing thousands of rows
    // reads one array rather than every row.
    QList<int> rowHeights;
    // rowTops[i] is row i's top below the first row's; the last entry is the rows' height.
    QList<int> rowTops{0};
    int placedWidth = -1;
    int rowsOrigin = 0;
    QList<MessageRow*> visibleRows;
    QWidget* content;
    QWidget* noMessages;
    bool followEnd = true;
    bool placing = false;
};

}  // namespace conversation
