#pragma once

#include "app/chats/chat_records.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

// The look-up rules of the messages page and its conversation, apart from their widgets.
namespace conversation {

// The badge of a file name: the text after the last "." ("FILE" without one), upper case,
// at most 4 characters.
QString _extOf(const QString& fileName);
// The badge's colour by its text; grey for any text not in the table.
QColor _extColour(const QString& badge);

// The first code point of the name's first word, upper case; empty when the name has no word.
QString initialOf(const QString& name);
// The first code point of the group's name, upper case, or "·" for an empty name.
QString groupLetter(const QString& groupName);

// The message's time as the day labels and clock labels read it.
std::optional<QDateTime> localTime(const std::optional<cloud::Timestamp>& time);

// How one message of the conversation is drawn, given the message shown just before it.
struct EntryLook {
    // The day pill drawn above the message; empty when the day goes on.
    QString dayPill;
    // It begins a run of one sender's messages (and so shows the sender, when not mine).
    bool firstOfRun = true;
    bool mine = false;
};
EntryLook entryLook(const ChatMessage* previous, const ChatMessage& message, const QString& uid);

// The one run of text under a bubble's attachment: the message text with two blanks, then
// the time (smaller and paler, its blanks unbreakable). A message with an attachment and no
// text has the time alone.
struct BubbleText {
    QString text;
    QString time;
};
BubbleText bubbleText(const ChatMessage& message);

// The members drawn as dots in the chat header: the first two names of the members that
// have an entry, in member order, and how many more there are.
struct MemberDots {
    QStringList names;
    int more = 0;
};
MemberDots memberDots(const GroupChat& chat);

// The number of students and, when known, the group's level.
QString contextLine(const GroupChat& chat, const QString& level);

// The thread row's preview of the last message: "You: ..." for one's own, else the sender's
// first name; empty without a last message.
QString previewText(const GroupChat& chat, const QString& uid);

// The composer's hint: "Message English B1…" (the group's name up to its first " · ").
QString composerHint(const QString& groupName);

// The line under the page's title; empty while the chats load.
QString summaryLine(bool loading, int unread, qsizetype chats);

// Equal as the conversation shows them.
bool sameMessage(const ChatMessage& a, const ChatMessage& b);

}  // namespace conversation
