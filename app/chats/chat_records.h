#pragma once

#include "platform/cloud/timestamp.h"
#include "platform/cloud/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The group-chat records, built only by their lenient readers: a missing value or one of
// the wrong kind gives the field's default. Times are kept as the store's timestamps so
// that comparisons and paging keep microsecond precision; only a stored timestamp counts
// as a time.

struct ChatAttachment {
    QString url;
    QString name;
    QString contentType;
    qint64 sizeBytes = 0;

    // None unless `value` is a map with a non-empty "url".
    static std::optional<ChatAttachment> fromMap(const cloud::Value& value);
    // The map stored under a message's "attachment".
    cloud::ValueMap toMap() const;
};

struct ChatMember {
    QString displayName;
};

struct ChatLastMessage {
    QString text;
    QString senderUid;
    QString senderName;
    std::optional<cloud::Timestamp> at;

    // None unless `value` is a map whose "text" and "senderUid" are non-empty texts.
    static std::optional<ChatLastMessage> fromValue(const cloud::Value& value);
};

// A message of a chat's "messages" sub-collection. It carries no id.
struct ChatMessage {
    QString senderUid;
    QString senderName;
    QString senderPhotoURL;
    QString text;
    std::optional<ChatAttachment> attachment;
    // None while the server's time of a message just sent is still pending.
    std::optional<cloud::Timestamp> createdAt;

    static ChatMessage fromDoc(const cloud::ValueMap& data);
};

// A "group_chats" document.
struct GroupChat {
    QString id;
    // The stored group id, or the chat's own id when none is stored.
    QString groupId;
    QString groupName;
    QString colour;
    QString tutorUid;
    QStringList memberUids;
    QMap<QString, ChatMember> members;
    std::optional<ChatLastMessage> lastMessage;
    // Per user id; an entry whose stored value is not a timestamp (a pending read mark
    // among them) stays, with no time.
    QMap<QString, std::optional<cloud::Timestamp>> lastReads;
    std::optional<cloud::Timestamp> createdAt;

    static GroupChat fromDoc(const QString& id, const cloud::ValueMap& data);
};

namespace chats {

// Chats whose last message has a time first, newest first; then newer "createdAt" first
// (to the millisecond, none as 0); then by group name, then by id, code unit by code unit.
void sortInChatOrder(std::vector<const GroupChat*>& chats);

// The chat order of a live list, kept from one delivery to the next: a delivery mostly
// changes one chat of the same chats, and moving that one to its place takes one pass
// where sorting them all takes several. Gives the order sortInChatOrder gives.
class LiveChatOrder {
public:
    // `chats` are the delivery's records in the store's order; a record that changed since
    // the last delivery is expected at the same address, as the live list keeps it.
    void arrange(std::vector<const GroupChat*>& chats);

private:
    // The records as the last delivery gave them, and in chat order.
    std::vector<const GroupChat*> lastGiven;
    std::vector<const GroupChat*> lastOrder;
};

}  // namespace chats
