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
    const cloud::ValueMap map = value.toMap();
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
    const cloud::ValueMap map = value.toMap();
    ChatLastMessage last{_asText(_field(map, QStringLiteral("text"))),
                         _asText(_field(map, QStringLiteral("senderUid"))),
                         _asText(_field(map, QStringLiteral("senderName"))), asTime(_field(map, QStringLiteral("at")))};
    if (last.text.isEmpty() || last.senderUid.isEmpty())
        return std::nullopt;
    return last;
}

ChatMessage ChatMessage::fromDoc(const cloud::ValueMap& data)
{
    return ChatMessage{_asText(_field(data, QStringLiteral("senderUid"))),
                       _asText(_field(data, QStringLiteral("senderName"))),
                       _asText(_field(data, QStringLiteral("senderPhotoURL"))),
                       _asText(_field(data, QStringLiteral("text"))),
                       ChatAttachment::fromMap(_field(data, QStringLiteral("attachment"))),
                       asTime(_field(data, QStringLiteral("createdAt")))};
}

GroupChat GroupChat::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    GroupChat chat;
    chat.id = id;
    chat.groupId = _asText(_field(data, QStringLiteral("groupId")));
    if (chat.groupId.isEmpty())
        chat.groupId = id;
    chat.groupName = _asText(_field(data, QStringLiteral("groupName")));
    chat.colour = _asText(_field(data, QStringLiteral("colour")));
    chat.tutorUid = _asText(_field(data, QStringLiteral("tutorUid")));
    chat.memberUids = _asStringList(_field(data, QStringLiteral("memberUids")));
    const cloud::ValueMap members = _field(data, QStringLiteral("members")).toMap();
    for (auto member = members.cbegin(); member != members.cend(); ++member) {
        if (!member.key().isEmpty() && member.value().isMap())
            chat.members.insert(member.key(),
                                ChatMember{_asText(_field(member.value().toMap(), QStringLiteral("displayName")))});
    }
    chat.lastMessage = ChatLastMessage::fromValue(_field(data, QStringLiteral("lastMessage")));
    const cloud::ValueMap reads = _field(data, QStringLiteral("lastReads")).toMap();
    for (auto read = reads.cbegin(); read != reads.cend(); ++read) {
        if (!read.key().isEmpty())
            chat.lastReads.insert(read.key(), asTime(read.value()));
    }
    chat.createdAt = asTime(_field(data, QStringLiteral("createdAt")));
    return chat;
}

namespace chats {

namespace {

std::optional<cloud::Timestamp> lastMessageTime(const GroupChat& chat)
{
    return chat.lastMessage ? chat.lastMessage->at : std::nullopt;
}

qint64 createdMillis(const GroupChat& chat)
{
    return chat.createdAt ? chat.createdAt->toMilliseconds() : 0;
}

bool comesBefore(const GroupChat& a, const GroupChat& b)
{
    const auto aLast = lastMessageTime(a);
    const auto bLast = lastMessageTime(b);
    if (aLast && bLast && *aLast != *bLast)
        return *aLast > *bLast;
    if (aLast.has_value() != bLast.has_value())
        return aLast.has_value();
    const qint64 aCreated = createdMillis(a);
    const qint64 bCreated = createdMillis(b);
    if (aCreated != bCreated)
        return aCreated > bCreated;
    return a.groupName < b.groupName;
}

}  // namespace

void sortInChatOrder(std::vector<const GroupChat*>& chats)
{
    std::stable_sort(chats.begin(), chats.end(), [](const GroupChat* a, const GroupChat* b) { return comesBefore(*a, *b); });
}

}  // namespace chats
