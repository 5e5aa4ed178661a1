/*
 * Checks the rules that decide what a conversation shows, and the widgets that show it, against
 * literal expected values. Each `_data` slot fills a table whose rows the slot of the same name
 * runs one by one; the remaining cases build their messages and chats inline. Most rules are
 * called directly on plain values, and the rows, dots and list are constructed without a
 * controller or a store. Day names and times are compared as text, so the cases lean on the fixed
 * `now` and on English wording.
 */
#include "app/screens/shell/conversation_list.h"
#include "app/screens/shell/conversation_rules.h"
#include "app/screens/shell/conversation_views.h"
#include "tests/support/english_at_fixed_time.h"

#include <QtTest>

using namespace conversation;

namespace {

// Day pills are relative to this instant: a message of 14 March reads "Today" and one of 13 March
// "Yesterday".
const QDateTime now(QDate(2025, 3, 14), QTime(15, 30));

ChatMessage messageOf(const QString& sender, const QDateTime& at, const QString& text = QStringLiteral("hi"))
{
    ChatMessage message;
    message.senderUid = sender;
    message.senderName = sender + QStringLiteral(" Surname");
    message.text = text;
    // An invalid `at` leaves createdAt unset, which is how the cases below make a pending message.
    if (at.isValid())
        message.createdAt = cloud::Timestamp::fromDateTime(at);
    return message;
}

// The uids and the member entries are filled separately, so a case can list a member who has no
// entry. The default tutor "t" matches the uid used in the tables and is therefore left out of the
// student count.
GroupChat chatWith(const QStringList& memberUids, const QStringList& withEntries, const QString& tutor = "t")
{
    GroupChat chat;
    chat.tutorUid = tutor;
    chat.memberUids = memberUids;
    for (const QString& uid : withEntries)
        chat.members.insert(uid, ChatMember{uid.toUpper() + QStringLiteral(" name")});
    return chat;
}

}  // namespace

class TestConversationViews : public QObject {
    Q_OBJECT

    EnglishAtFixedTime fixedTime{now};

private Q_SLOTS:
    void badges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("colour");
        QTest::newRow("last dot counts") << "Report.final.PDF" << "PDF" << "#c0463f";
        // A name without a dot gets the word FILE, while "odd." below has a dot with nothing after
        // it and gets an empty badge. Both take the same grey as extensions that have no colour of
        // their own.
        QTest::newRow("no dot") << "README" << "FILE" << "#767b85";
        QTest::newRow("json is not in the table") << "data.json" << "JSON" << "#767b85";
        QTest::newRow("jpeg") << "photo.jpeg" << "JPEG" << "#7a4b8c";
        QTest::newRow("cut to four") << "archive.backup" << "BACK" << "#767b85";
        QTest::newRow("video") << "Lecture 3.MP4" << "MP4" << "#b07419";
        QTest::newRow("word") << "essay.docx" << "DOCX" << "#2f5ea8";
        QTest::newRow("sheet") << "marks.xls" << "XLS" << "#2f6b57";
        QTest::newRow("zip") << "all.zip" << "ZIP" << "#4a4e57";
        QTest::newRow("trailing dot") << "odd." << "" << "#767b85";
    }
    void badges()
    {
        QFETCH(QString, name);
        QFETCH(QString, badge);
        QFETCH(QString, colour);
        QCOMPARE(_extOf(name), badge);
        // The colour is looked up by the finished badge, not by the file name, so the key is
        // already in capitals and cut: "archive.backup" is looked up as "BACK".
        QCOMPARE(_extColour(_extOf(name)).name(), colour);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("first word") << "  nino beridze" << "N";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("georgian") << "ნინო" << "Ნ";
        // The four bytes are one character that takes two UTF-16 units in a QString. Taking only
        // the first QChar would give half a surrogate pair instead of the initial.
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9D\x90\x80x") << QString::fromUtf8("\xF0\x9D\x90\x80");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(initialOf(name), initial);
    }

    // Day pills start each day and end a run; a run is one sender's messages in a row.
    void pillsAndRuns()
    {
        const QDateTime today(now.date(), QTime(9, 0));
        // The messages cover a change of day within one sender, a change of sender within one day,
        // and a pending message at the end.
        const QList<ChatMessage> messages{
            messageOf("ana", today.addDays(-1)), messageOf("ana", today), messageOf("ana", today.addSecs(60)),
            messageOf("ben", today.addSecs(120)), messageOf("ben", today.addSecs(180)), messageOf("ben", QDateTime()),
        };
        QStringList pills;
        QList<bool> firsts;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            // A look depends on the message and its direct predecessor only, with null standing
            // for the start of the conversation.
            const EntryLook look = entryLook(i > 0 ? &messages.at(i - 1) : nullptr, messages.at(i), "ana");
            pills << look.dayPill;
            firsts << look.firstOfRun;
            QCOMPARE(look.mine, i < 3);
        }
        QCOMPARE(pills, QStringList({"Yesterday", "Today", "", "", "", ""}));
        // The second message is from ana like the first, yet starts a run because a day pill
        // stands between them. The last one has no time, so it gets no pill and stays in ben's
        // run.
        QCOMPARE(firsts, QList<bool>({true, true, false, true, false, false}));
    }

    void bubbleTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withAttachment");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("run");
        // The time keeps together when the line wraps: its blank does not break.
        QTest::newRow("text and time") << "Hello" << false << false << "Hello  3:05\u00A0PM";
        QTest::newRow("attachment alone") << "" << true << false << "3:05\u00A0PM";
        QTest::newRow("attachment and text") << "See this" << true << false << "See this  3:05\u00A0PM";
        // The two blanks after the text stay even when there is no time to follow them; without
        // text there are no blanks either, as the next row shows.
        QTest::newRow("pending") << "Hello" << false << true << "Hello  ";
        QTest::newRow("pending attachment") << "" << true << true << "";
    }
    void bubbleTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, withAttachment);
        QFETCH(bool, pending);
        QFETCH(QString, run);
        ChatMessage message = messageOf("ana", pending ? QDateTime() : QDateTime(now.date(), QTime(15, 5)), text);
        if (withAttachment)
            message.attachment = ChatAttachment{"https://x/a.pdf", "a.pdf", "application/pdf", 10};
        const BubbleText shown = bubbleText(message);
        QCOMPARE(shown.text + shown.time, run);
        // The same expectation is put to a real row, so the widget cannot drift from the rule it
        // draws.
        MessageRow row(message, {QString(), true, true}, [](const ChatAttachment&) {});
        QCOMPARE(row.runText(), run);
        QCOMPARE(row.card() != nullptr, withAttachment);
    }

    void memberDotsAndContext_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("dots");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("context");
        // Five entries give two dots and "+3" for the rest. The line counts uids without the
        // tutor, 5 - 1 = 4 students, and adds the level only when there is one.
        QTest::newRow("five with entries")
            << QStringList{"t", "a", "b", "c", "d"} << QStringList{"t", "a", "b", "c", "d"} << QStringList{"T", "A", "+3"}
            << "B1" << "4 students · B1";
        QTest::newRow("tutor alone") << QStringList{"t"} << QStringList{"t"} << QStringList{"T"} << "" << "0 students";
        // Dots come from the entries and the count from the uids: only b has an entry, so one dot
        // is shown, but a and b both count as students.
        QTest::newRow("entries only count") << QStringList{"t", "a", "b"} << QStringList{"b"} << QStringList{"B"} << ""
                                            << "2 students";
        QTest::newRow("no entries") << QStringList{"t", "a"} << QStringList{} << QStringList{} << "" << "1 student";
    }
    void memberDotsAndContext()
    {
        QFETCH(QStringList, members);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, dots);
        QFETCH(QString, level);
        QFETCH(QString, context);
        const GroupChat chat = chatWith(members, entries);
        QCOMPARE(MemberDotsView(memberDots(chat)).shownTexts(), dots);
        QCOMPARE(contextLine(chat, level), context);
    }

    // Only the first message of another sender's run shows the name and avatar; cards read
    // a fallback name and leave out a zero size.
    void rowsAndCards()
    {
        ChatMessage message = messageOf("ben", now);
        message.attachment = ChatAttachment{"https://x/f", "", "", 0};
        // The last two values of a look are firstOfRun and mine. The three rows share one message,
        // so any difference between them comes from the look alone.
        MessageRow first(message, {QString(), true, false}, [](const ChatAttachment&) {});
        MessageRow later(message, {QString(), false, false}, [](const ChatAttachment&) {});
        MessageRow mine(message, {QString(), true, true}, [](const ChatAttachment&) {});
        QVERIFY(first.showsSender());
        QVERIFY(!later.showsSender());
        QVERIFY(!mine.showsSender());
        QVERIFY(first.gapAbove() > later.gapAbove());
        QCOMPARE(first.card()->nameText(), QStringLiteral("Attachment"));
        QCOMPARE(first.card()->sizeText(), QString());

        message.attachment = ChatAttachment{"https://x/f", "Lecture 3.MP4", "video/mp4", 5'400'000};
        MessageRow sized(message, {QString(), true, false}, [](const ChatAttachment&) {});
        QCOMPARE(sized.card()->nameText(), QStringLiteral("Lecture 3.MP4"));
        // Sizes are divided by 1024 twice: 5,400,000 / 1,048,576 is about 5.15, shown as 5.1.
        // Dividing by a million would give 5.4.
        QCOMPARE(sized.card()->sizeText(), QStringLiteral("5.1 MB"));

        // A very long word wraps inside the bubble instead of widening the row.
        MessageRow wide(messageOf("ben", now, QString(3000, 'w')), {QString(), true, false}, [](const ChatAttachment&) {});
        // The text has no blank to break at, so the row is taller at 400 than at 1200 only if the
        // word itself is broken into lines.
        QVERIFY(wide.heightForWidth(400) > wide.heightForWidth(1200));
    }

    void aWideConversationStaysAColumn()
    {
        ConversationList list([](const ChatAttachment&) {});
        list.setMessages({messageOf("ana", now.addSecs(-60), "mine"), messageOf("ben", now, "theirs")}, "ana");
        list.resize(2400, 600);
        list.show();
        QTRY_COMPARE(list.rows().size(), 2);
        QTRY_COMPARE(list.rows().first()->width(), ConversationList::readingWidth);
        for (const MessageRow* row : list.rows()) {
            // The position is mapped into the viewport because a row's own x is relative to its
            // parent, which would hide an offset of the column.
            const int left = row->mapTo(list.viewport(), QPoint()).x();
            QCOMPARE(left, (list.viewport()->width() - ConversationList::readingWidth) / 2);
        }
    }

    void previewsAndHints()
    {
        GroupChat chat;
        chat.groupName = "English B1 · Evening";
        QCOMPARE(previewText(chat, "ana"), QString());
        // The preview takes the first word of the sender's name, "Ben", unless the reader's uid is
        // the sender's; then it says "You".
        chat.lastMessage = ChatLastMessage{"See you", "ben", "Ben Kapanadze", std::nullopt};
        QCOMPARE(previewText(chat, "ana"), QStringLiteral("Ben: See you"));
        QCOMPARE(previewText(chat, "ben"), QStringLiteral("You: See you"));
        // The hint uses the part of the group name before the dot: "English B1 · Evening" becomes
        // "English B1".
        QCOMPARE(composerHint(chat.groupName), QStringLiteral("Message English B1…"));
        QCOMPARE(groupLetter(""), QStringLiteral("·"));
        QCOMPARE(groupLetter("ინგლისური"), QStringLiteral("Ი"));
        // With true as the first argument the line stays empty even though counts are given.
        QCOMPARE(summaryLine(true, 1, 2), QString());
        QCOMPARE(summaryLine(false, 0, 3), QStringLiteral("3 chats · all caught up"));
        QCOMPARE(summaryLine(false, 2, 3), QStringLiteral("2 unread of 3 chats"));
    }
};

QTEST_MAIN(TestConversationViews)
#include "tst_conversation_views.moc"
