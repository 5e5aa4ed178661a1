#pragma once

#include "app/room/room_session.h"

#include <QList>
#include <QWidget>
#include <functional>

class HoverButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace room_chat {

// "HH:mm" of the local clock, 24-hour.
QString lineTime(const QDateTime& at);

// The in-call chat column: the lines of the lesson oldest first (or a note that there are
// none yet) and a composer that sends on Enter or on its send button. The room screen owns
// what it does: the panel only calls its send and close actions.
class ChatPanel : public QWidget {
    Q_OBJECT

public:
    ChatPanel(std::function<void()> onSend, std::function<void()> onClose, QWidget* parent = nullptr);

    void setLines(const QList<RoomChatLine>& lines);
    // Shows the newest line.
    void scrollToEnd();

    QLineEdit* composer() const { return input; }
    QLabel* emptyNote() const { return empty; }
    QScrollArea* list() const { return scroll; }
    HoverButton* sendButton() const { return send; }
    HoverButton* closeButton() const { return close; }
    // The line widgets in view, in order.
    QList<QWidget*> items() const { return shownItems; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* itemFor(const RoomChatLine& line);

    QList<RoomChatLine> shownLines;
    QList<QWidget*> shownItems;
    QLabel* empty;
    QScrollArea* scroll;
    QVBoxLayout* column;
    QLineEdit* input;
    HoverButton* send;
    HoverButton* close;
};

}  // namespace room_chat
