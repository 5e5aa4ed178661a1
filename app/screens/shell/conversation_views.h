#pragma once

#include "app/chats/chat_records.h"
#include "app/screens/shell/conversation_rules.h"
#include "app/widgets/hover_button.h"

#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <memory>

class InitialsAvatar;
class QPainter;

// The display elements of the messages page: the group avatar, the chat header, the day
// pills and message rows of the conversation, the attachment cards, the pending-file chips
// and the page's notice for a user without chats. Every text that came from a document or a
// file name is drawn as plain text and wrapped or cut, never interpreted.
namespace conversation {

// What tapping an attachment card asks of the page.
using OpenAttachment = std::function<void(const ChatAttachment&)>;

// The rounded square in the group's colour with the first letter of its name.
void paintGroupAvatar(QPainter& painter, const QRectF& box, const QString& groupName, const QString& colourName);

class GroupAvatar : public QWidget {
    Q_OBJECT

public:
    GroupAvatar(QString groupName, QString colourName, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString groupName;
    QString colourName;
};

// The open chat's header: avatar, name, member dots and the context line.
class ChatHeader : public QWidget {
    Q_OBJECT

public:
    ChatHeader(const GroupChat& chat, const QString& level, QWidget* parent = nullptr);
};

// Small overlapping circles for the first members and a muted "+n" for the rest.
class MemberDotsView : public QWidget {
    Q_OBJECT

public:
    explicit MemberDotsView(MemberDots dots, QWidget* parent = nullptr);

    // The texts drawn in the dots, in order ("A", "N", "+3").
    QStringList shownTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MemberDots dots;
};

// The file-type badge: a square in the badge colour with the badge text in white.
class FileBadge : public QWidget {
    Q_OBJECT

public:
    FileBadge(const QString& fileName, int size, QWidget* parent = nullptr);

    QString text() const { return badge; }
    QColor colour() const { return fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString badge;
    QColor fill;
};

// An attachment inside a bubble; tapping it asks the page to open it.
class AttachmentCard : public HoverButton {
    Q_OBJECT

public:
    static constexpr int cardHeight = 52;

    AttachmentCard(const ChatAttachment& attachment, bool mine, OpenAttachment onOpen, QWidget* parent = nullptr);

    // The name line and the size line as shown (the size line is empty without a size).
    QString nameText() const;
    QString sizeText() const;
};

// One message of the conversation with what stands above it: the day pill, the gap of a
// run, the sender's name and avatar. Painted as one piece; only the attachment card and the
// sender's avatar are widgets of their own.
class MessageRow : public QWidget {
    Q_OBJECT

public:
    MessageRow(const ChatMessage& message, const EntryLook& look, OpenAttachment onOpen, QWidget* parent = nullptr);
    ~MessageRow() override;

    const ChatMessage& message() const { return shown; }
    const EntryLook& look() const { return entry; }
    // The bubble's run of text (message text, blanks and time) as drawn.
    QString runText() const;
    bool showsSender() const { return avatar != nullptr; }
    AttachmentCard* card() const { return attachmentCard; }
    // Space above the bubble (or above the sender's name) that separates it from the row above.
    int gapAbove() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Geometry;
    const Geometry& geometryFor(int width) const;

    ChatMessage shown;
    EntryLook entry;
    QString runPrefix;
    QString runTime;
    AttachmentCard* attachmentCard = nullptr;
    InitialsAvatar* avatar = nullptr;
    mutable std::unique_ptr<Geometry> cached;
};

// A file waiting to be sent, with its remove button.
class PendingChip : public QWidget {
    Q_OBJECT

public:
    PendingChip(const QString& name, qint64 size, std::function<void()> onRemove, QWidget* parent = nullptr);

    HoverButton* removeButton() const { return remove; }

private:
    HoverButton* remove;
};

// The page's notice for a user without chats.
class EmptyNotice : public QWidget {
    Q_OBJECT

public:
    explicit EmptyNotice(QWidget* parent = nullptr);
};

// The centred, muted text of a chat without messages.
class NoMessagesNotice : public QWidget {
    Q_OBJECT

public:
    explicit NoMessagesNotice(QWidget* parent = nullptr);
};

}  // namespace conversation
