#include "app/chats/chat_records.h"

#include "app/groups/document_readers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using groups::_asStringList;
using groups::_asText;
using groups::_field;

std::optional<cloud::Timestamp> asTime(const cloud::Value& value)
{
    if (!value.isTimestamp())
        return std::nullopt;
    return value.toTimestamp();
}

// A stored number truncated toward zero; anything else, or a number that is not finite or
// does not fit, 0.
qint64 asTruncatedInt(const cloud::Value& value)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        return 0;
    const double truncated = std::trunc(value.toDouble());
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit)
        return 0;
    return static_cast<qint64>(truncated);
}

}  // namespace

std::optional<ChatAttachment> ChatAttachment::fromMap(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap& map = value.mapRef();
    const QString url = _asText(_field(map, QStringLiteral("url")));
    if (url.isEmpty())
        return std::nullopt;
    return ChatAttachment{url, _asText(_field(map, QStringLiteral("name"))),
                          _asText(_field(map, QStringLiteral("contentType"))),
                          asTruncatedInt(_field(map, QStringLiteral("sizeBytes")))};
}

cloud::ValueMap ChatAttachment::toMap() const
{
    return {{QStringLiteral("url"), url},
            {QStringLiteral("name"), name},
            {QStringLiteral("contentType"), contentType},
            {QStringLiteral("sizeBytes"), sizeBytes}};
}

std::optional<ChatLastMessage> ChatLastMessage::fromValue(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap& map = value.mapRef();
    ChatLastMessage last;
    for (auto field = map.cbegin(); field != map.cend(); ++field) {
        const QString& name = field.key();
        if (name == QStringLiteral("text"))
            last.text = _asText(*field);
        else if (name == QStringLiteral("senderUid"))
            last.senderUid = _asText(*field);
        else if (name == QStringLiteral("senderName"))
            last.senderName = _asText(*field);
        else if (name == QStringLiteral("at"))
            last.at = asTime(*field);
    }
    if (last.text.isEmpty() || last.senderUid.isEmpty())
        return std::nullopt;
    return last;
}

// The readers below take a document's fields in one pass over them, each by its name:
// looking each field up would search the document's map once per field, and a chat's
// list and its open conversation read their documents again on every change.

ChatMessage ChatMessage::fromDoc(const cloud::ValueMap& data)
{
    ChatMessage message;
    for (auto field = data.cbegin(); field != data.cend(); ++field) {
        const QString& name = field.key();
        if (name == QStringLiteral("senderUid"))
            message.senderUid = _asText(*field);
        else if (name == QStringLiteral("senderName"))
            message.senderName = _asText(*field);
        else if (name == QStringLiteral("senderPhotoURL"))
            message.senderPhotoURL = _asText(*field);
        else if (name == QStringLiteral("text"))
            message.text = _asText(*field);
        else if (name == QStringLiteral("attachment"))
            message.attachment = ChatAttachment::fromMap(*field);
        else if (name == QStringLiteral("createdAt"))
            message.createdAt = asTime(*field);
    }
    return message;
}

GroupChat GroupChat::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    GroupChat chat;
    chat.id = id;
    for (auto field = data.cbegin(); field != data.cend(); ++field) {
        const QString& name = field.key();
        const cloud::Value& value = *field;
        if (name == QStringLiteral("groupId")) {
            chat.groupId = _asText(value);
        } else if (name == QStringLiteral("groupName")) {
            chat.groupName = _asText(value);
        } else if (name == QStringLiteral("colour")) {
            chat.colour = _asText(value);
        } else if (name == QStringLiteral("tutorUid")) {
            chat.tutorUid = _asText(value);
        } else if (name == QStringLiteral("memberUids")) {
            chat.memberUids = _asStringList(value);
        } else if (name == QStringLiteral("members")) {
            const cloud::ValueMap members = value.toMap();
            for (auto member = members.cbegin(); member != members.cend(); ++member) {
                // Read in key order, so each goes in at the end.
                if (!member.key().isEmpty() && member.value().isMap())
                    chat.members.insert(chat.members.cend(), member.key(),
                                        ChatMember{_asText(_field(member.value().toMap(), QStringLiteral("displayName")))});
            }
        } else if (name == QStringLiteral("lastMessage")) {
            chat.lastMessage = ChatLastMessage::fromValue(value);
        } else if (name == QStringLiteral("lastReads")) {
            const cloud::ValueMap reads = value.toMap();
            for (auto read = reads.cbegin(); read != reads.cend(); ++read) {
                if (!read.key().isEmpty())
                    chat.lastReads.insert(chat.lastReads.cend(), read.key(), asTime(read.value()));
            }
        } else if (name == QStringLiteral("createdAt")) {
            chat.createdAt = asTime(value);
        }
    }
    if (chat.groupId.isEmpty())
        chat.groupId = id;
    return chat;
}

namespace chats {

namespace {

// Looked at in place: a live chat list compares its chats on every delivery.
const cloud::Timestamp* lastMessageTime(const GroupChat& chat)
{
    return chat.lastMessage && chat.lastMessage->at ? &*chat.lastMessage->at : nullptr;
}

qint64 createdMillis(const GroupChat& chat)
{
    return chat.createdAt ? chat.createdAt->toMilliseconds() : 0;
}

bool comesBefore(const GroupChat& a, const GroupChat& b)
{
    const cloud::Timestamp* aLast = lastMessageTime(a);
    const cloud::Timestamp* bLast = lastMessageTime(b);
    if (aLast && bLast && *aLast != *bLast)
        return *aLast > *bLast;
    if ((aLast != nullptr) != (bLast != nullptr))
        return aLast != nullptr;
    const qint64 aCreated = createdMillis(a);
    const qint64 bCreated = createdMillis(b);
    if (aCreated != bCreated)
        return aCreated > bCreated;
    if (a.groupName != b.groupName)
        return a.groupName < b.groupName;
    // Ids are unique: no two chats tie, so the order does not depend on where a sort starts.
    return a.id < b.id;
}

}  // namespace

void sortInChatOrder(std::vector<const GroupChat*>& chats)
{
    std::sort(chats.begin(), chats.end(), [](const GroupChat* a, const GroupChat* b) { return comesBefore(*a, *b); });
}

void LiveChatOrder::arrange(std::vector<const GroupChat*>& chats)
{
    if (chats != lastGiven) {
        lastGiven = chats;
        sortInChatOrder(chats);
        lastOrder = chats;
        return;
    }
    // The same records as last time, so the last order holds each of them once, and only
    // those that changed can be out of place: an insertion sort moves just them.
    for (std::size_t i = 1; i < lastOrder.size(); ++i) {
        const GroupChat* moving = lastOrder[i];
        std::size_t place = i;
        for (; place > 0 && comesBefore(*moving, *lastOrder[place - 1]); --place)
            lastOrder[place] = lastOrder[place - 1];
        lastOrder[place] = moving;
    }
    chats = lastOrder;
}

}  // namespace chats
