/*
 * Works out the texts and flags that the messages page and its conversation show, with no widget
 * involved. Each function reads just its arguments and the current translations, so equal input
 * gives equal output while the language stays the same. Message times pass through localTime
 * before the day and clock formatters see them. entryLook decides how a message stands against its
 * predecessor, and sameMessage whether two messages would look alike.
 */
#include "app/screens/shell/conversation_rules.h"

#include "app/chats/chat_formatters.h"
#include "platform/i18n/translator.h"

#include <QHash>
#include <algorithm>
#include <QRegularExpression>

namespace conversation {

namespace {

constexpr qsizetype badgeLength = 4;
const QString dot = QStringLiteral("·");

// The first code point of a text, upper case.
QString firstCodePointUpper(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A character outside the basic plane takes two UTF-16 units, so both are kept; cutting after
    // one would leave half a character. The size check covers a text that ends on a lone high
    // surrogate.
    const qsizetype length = text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper();
}

bool sameAttachment(const std::optional<ChatAttachment>& a, const std::optional<ChatAttachment>& b)
{
    // With one side missing, the two are equal just when both are missing; past this point both
    // can be dereferenced.
    if (!a || !b)
        return !a && !b;
    return a->url == b->url && a->name == b->name && a->contentType == b->contentType && a->sizeBytes == b->sizeBytes;
}

}  // namespace

QString _extOf(const QString& fileName)
{
    // "notes.tar.gz" gives "GZ", "page.xhtml" is cut to "XHTM", and a name that ends in "." gives
    // an empty badge.
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    const QString extension = lastDot < 0 ? QStringLiteral("file") : fileName.mid(lastDot + 1);
    return extension.toUpper().left(badgeLength);
}

QColor _extColour(const QString& badge)
{
    // The keys are upper case and the lookup is exact, so the badge must come in the form _extOf
    // returns; "pdf" would get the fallback grey.
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("PDF"), 0xC0463F},  {QStringLiteral("DOC"), 0x2F5EA8},  {QStringLiteral("DOCX"), 0x2F5EA8},
        {QStringLiteral("XLS"), 0x2F6B57},  {QStringLiteral("XLSX"), 0x2F6B57}, {QStringLiteral("PNG"), 0x7A4B8C},
        {QStringLiteral("JPG"), 0x7A4B8C},  {QStringLiteral("JPEG"), 0x7A4B8C}, {QStringLiteral("MP4"), 0xB07419},
        {QStringLiteral("MP3"), 0xB07419},  {QStringLiteral("MOV"), 0xB07419},  {QStringLiteral("ZIP"), 0x4A4E57},
    };
    return QColor::fromRgb(colours.value(badge, 0x767B85));
}

QString initialOf(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : firstCodePointUpper(words.first());
}

QString groupLetter(const QString& groupName)
{
    return groupName.isEmpty() ? dot : firstCodePointUpper(groupName);
}

std::optional<QDateTime> localTime(const std::optional<cloud::Timestamp>& time)
{
    if (!time)
        return std::nullopt;
    return time->toDateTime();
}

EntryLook entryLook(const ChatMessage* previous, const ChatMessage& message, const QString& uid)
{
    EntryLook look;
    const QString day = chat_formatters::chatDayLabel(localTime(message.createdAt));
    // Days are compared by their labels, so a new pill appears exactly when its text would differ
    // from the previous one.
    const bool newDay = !previous || chat_formatters::chatDayLabel(localTime(previous->createdAt)) != day;
    if (newDay)
        look.dayPill = day;
    // newDay is true whenever previous is null, so the comparison on the right never dereferences
    // a null pointer.
    look.firstOfRun = newDay || previous->senderUid != message.senderUid;
    look.mine = message.senderUid == uid;
    return look;
}

BubbleText bubbleText(const ChatMessage& message)
{
    const bool timeAlone = message.attachment && message.text.isEmpty();
    // The time wraps as a whole: "6:48" at the end of a line with "PM" below it reads badly.
    QString time = chat_formatters::chatTimeLabel(localTime(message.createdAt));
    time.replace(u' ', QChar::Nbsp);
    // The two blanks are ordinary ones, so the line may break between the message and its time but
    // not inside the time.
    return {timeAlone ? QString() : message.text + QStringLiteral("  "), time};
}

MemberDots memberDots(const GroupChat& chat)
{
    MemberDots dots;
    int withEntry = 0;
    for (const QString& uid : chat.memberUids) {
        const auto member = chat.members.constFind(uid);
        // A member without an entry counts neither as a name nor in `more`: five uids of which
        // four have entries give two names and more = 2.
        if (member == chat.members.constEnd())
            continue;
        ++withEntry;
        if (dots.names.size() < 2)
            dots.names.append(member->displayName);
    }
    dots.more = withEntry - int(dots.names.size());
    return dots;
}

QString contextLine(const GroupChat& chat, const QString& level)
{
    // Counts uids, with or without a member entry, so this number can be higher than what the
    // header's dots add up to.
    const auto students = std::count_if(chat.memberUids.cbegin(), chat.memberUids.cend(),
                                        [&chat](const QString& uid) { return uid != chat.tutorUid; });
    const QString count = i18n::plural(QStringLiteral("shell.studentsCount"), students);
    return level.isEmpty() ? count : count + QStringLiteral(" · ") + level;
}

QString previewText(const GroupChat& chat, const QString& uid)
{
    if (!chat.lastMessage)
        return {};
    const ChatLastMessage& last = *chat.lastMessage;
    const QString sender =
        last.senderUid == uid ? i18n::tr(QStringLiteral("shell.you")) : last.senderName.section(u' ', 0, 0);
    return sender + QStringLiteral(": ") + last.text;
}

QString composerHint(const QString& groupName)
{
    return i18n::tr(QStringLiteral("messages.placeholder")) + u' ' + groupName.section(QStringLiteral(" · "), 0, 0)
        + QStringLiteral("…");
}

QString summaryLine(bool loading, int unread, qsizetype chats)
{
    if (loading)
        return {};
    if (unread < 1)
        return i18n::tr(QStringLiteral("shell.msgAllCaughtUp"), {QString::number(chats)});
    return i18n::tr(QStringLiteral("shell.msgUnreadSummary"), {QString::number(unread), QString::number(chats)});
}

bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    // A field that a row starts to draw must join this comparison, or a changed message would pass
    // for the same one.
    return a.senderUid == b.senderUid && a.senderName == b.senderName && a.senderPhotoURL == b.senderPhotoURL
        && a.text == b.text && a.createdAt == b.createdAt && sameAttachment(a.attachment, b.attachment);
}

}  // namespace conversation
