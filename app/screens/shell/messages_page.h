#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// The shell's "messages" page. The group chats come with the chats data; until then the
// page names itself only.
class MessagesPage : public QWidget {
    Q_OBJECT

public:
    // The level text of a group id, empty for a group the user does not have.
    using LevelLookup = std::function<QString(const QString& groupId)>;

    explicit MessagesPage(LevelLookup levelFor, QWidget* parent = nullptr);
};
