#pragma once

#include "app/chats/chat_records.h"
#include "app/widgets/hover_button.h"

#include <QScrollArea>
#include <QString>
#include <functional>

namespace conversation {

// What one row of the thread list shows of a chat.
struct ThreadRowValues {
    QString chatId;
    QString groupName;
    QString colour;
    QString time;
    QString preview;
    QString context;
    bool unread = false;
    bool selected = false;
};

// One chat in the thread list; tapping it opens the chat.
class ThreadRow : public HoverButton {
    Q_OBJECT

public:
    ThreadRow(const ThreadRowValues& values, std::function<void()> onTap, QWidget* parent = nullptr);

    const ThreadRowValues& values() const { return shown; }

private:
    ThreadRowValues shown;
};

// The left column of the messages page: one row per chat, in the order given.
class ThreadList : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int columnWidth = 280;
    static constexpr int narrowestWidth = 200;

    explicit ThreadList(QWidget* parent = nullptr);

    // The column's width beside a chat in `rowWidth`: 280 px, less in a small window, so
    // that the chat keeps room for its composer.
    static int widthFor(int rowWidth);

    // Replaces the rows; the keyboard focus stays on the row of the chat that had it.
    void setRows(const QList<ThreadRowValues>& rows);
    QList<ThreadRow*> rows() const { return threadRows; }
    ThreadRow* rowFor(const QString& chatId) const;

Q_SIGNALS:
    void chatTapped(const QString& chatId);

private:
    QWidget* column;
    QList<ThreadRow*> threadRows;
};

}  // namespace conversation
