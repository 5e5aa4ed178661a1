/*
 * Runs the messages page against the fixture's document store: a case writes chats and messages,
 * waits until the page shows them, acts through widgets or the page's own methods, and reads the
 * stored documents back. The fixture and the signed-in user last for the whole run, while the
 * controller, the auth state and the page are made anew for each case. Faults are staged on the
 * store: flags make writes fail or lose their answers, and gates hold reads or writes until they
 * are opened. Replaced file and URL handlers keep dialogs and outside programs out of the run.
 */
#include "app/auth/auth_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/shell/conversation_list.h"
#include "app/screens/shell/message_composer.h"
#include "app/screens/shell/messages_page.h"
#include "app/screens/shell/messages_thread_list.h"
#include "app/widgets/icon_hover_button.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/file_picker.h"
#include "platform/system/url_launcher.h"
#include "tests/chats/chats_fixture.h"
#include "tests/support/private_settings.h"

#include <QScrollBar>
#include <QtTest>

using cloud::Timestamp;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

// An upper bound for the polled waits, not a delay: each wait ends as soon as its condition holds.
constexpr int settleMs = 20000;
// Exists only as an id inside documents; no case signs in under it. Its messages are the ones that
// can be unread for the user.
const QString other = QStringLiteral("uid-ben");

// Messages in the chat from `first` to `last` seconds after an hour ago, one a second.
void putMessages(ChatsFixture& fixture, const QString& chatId, int first, int last, const QString& sender)
{
    // Message i is stamped base + i, so time order equals number order. With numbers up to 75 the
    // stamps stay well in the past, before anything a case sends itself.
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 3600;
    cloud::WriteBatch batch = fixture.app->documents().batch();
    for (int i = first; i <= last; ++i) {
        // The number is padded to five digits, so ids sort like the numbers do: m00009 before
        // m00010. Writing the same number again replaces that message.
        batch.set(fixture.chats().doc(chatId).collection("messages").doc(QStringLiteral("m%1").arg(i, 5, 10, QChar('0'))),
                  {{"senderUid", sender},
                   {"senderName", "Ben Kapanadze"},
                   {"text", QStringLiteral("message %1").arg(i)},
                   {"createdAt", Timestamp(base + i, 0)}});
    }
    awaitTask(batch.commit());
}

QStringList textsOf(const QList<ChatMessage>& messages)
{
    QStringList texts;
    for (const ChatMessage& message : messages)
        texts.append(message.text);
    return texts;
}

// Without a bar the result is an empty string, so comparing it with an expected notice fails the
// case instead of dereferencing null.
QString shownNotice(QWidget* page)
{
    SnackBar* bar = SnackBar::current(page);
    return bar ? bar->text() : QString();
}

// A file of the given size in the folder.
QString fileOf(const QTemporaryDir& folder, const QString& name, qint64 size)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // One byte is written and the file is then stretched to its size, which spares building
    // megabytes in memory. Size 0 skips both and leaves an empty file.
    if (size > 0) {
        file.write(QByteArray(1, 'x'));
        file.resize(size);
    }
    return path;
}

void pickNext(QList<platform::PickedFile> files)
{
    // The picker stays installed after it is used, so later picks give the same files until
    // another picker replaces it. The captured list lives in the lambda object and not in the
    // coroutine, so the picker must not be replaced while its task is running.
    platform::setFilePicker([files](QWidget*) -> QCoro::Task<std::optional<QList<platform::PickedFile>>> {
        co_return files;
    });
}

void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    // Only the press is delivered, directly to the target and before the call returns, so the
    // widget needs no keyboard focus.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
}

}  // namespace

class TestMessagesPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatsFixture> fixture;
    // The page is built on references to the controller and the auth object, so it has to be
    // destroyed before them; cleanup() keeps that order.
    std::unique_ptr<ChatsController> controller;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<MessagesPage> page;
    QString uid;
    QStringList opened;
    // Never reset, because the store outlives the cases: a reused id would bring back the messages
    // of an earlier chat.
    int chatNumber = 0;

    // A new chat of the user and "ben", with a last message from ben.
    QString newChat(const QString& name, qint64 lastAt)
    {
        const QString id = QStringLiteral("chat-%1").arg(++chatNumber);
        // The tutor is the other member, so the user is a plain member. The last message is from
        // the other one and no read time is stored, so the chat starts out unread. A larger
        // `lastAt` puts the chat higher in the list.
        fixture->putChat(id, {{"groupName", name},
                              {"tutorUid", other},
                              {"memberUids", ValueList{uid, other}},
                              {"members", ValueMap{{uid, ValueMap{{"displayName", "Ana"}}},
                                                   {other, ValueMap{{"displayName", "Ben"}}}}},
                              {"lastMessage", ValueMap{{"text", "hi"}, {"senderUid", other}, {"at", Timestamp(lastAt, 0)}}}});
        return id;
    }

    // Kept out of init() so that a case can put its chats and messages in place before the page
    // exists.
    void openPage()
    {
        page = std::make_unique<MessagesPage>([](const QString&) { return QString(); }, *controller, *auth);
        page->resize(1100, 760);
        page->show();
    }

    // The result is constant and only lets the call stand inside QVERIFY. It says that the task
    // has finished, not that it succeeded; the checks after each call do that.
    bool await(QCoro::Task<void> task) const
    {
        awaitTask(std::move(task));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        usePrivateSettings();
        // Notices and the summary are compared as English text, so the language is set here rather
        // than taken from the system.
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        fixture = std::make_unique<ChatsFixture>();
        uid = fixture->signIn("ana@example.com");
        // Records the address and reports success, so that a case can compare what would have been
        // opened.
        platform::setUrlOpener([this](const QUrl& address) {
            opened << address.toString();
            return true;
        });
    }

    void cleanupTestCase()
    {
        // The opener holds `this` and is installed for the whole process, so it is taken out
        // before the test object goes.
        platform::setUrlOpener({});
        platform::setFilePicker({});
    }

    void init()
    {
        // The store is shared and a failed check leaves its case at once, so a flag can still be
        // set from the case before.
        fixture->documents->failWrites = false;
        fixture->documents->loseAnswers = false;
        controller = std::make_unique<ChatsController>(*fixture->repository);
        auth = std::make_unique<AuthController>(nullptr);
        // The blanks around the name are deliberate: sendsFilesInOrder() expects the stored sender
        // name without them.
        auth->settle(AuthStatus::authenticated,
                     AppUser{uid, "ana@example.com", QStringLiteral("  Ana Beridze "), {}, "student"});
        controller->start(uid);
        opened.clear();
    }

    void cleanup()
    {
        page.reset();
        controller.reset();
        auth.reset();
        // Chats of earlier cases must not lead the list of the next.
        for (const cloud::DocumentSnapshot& chat : awaitTask(fixture->chats().get()).docs)
            awaitTask(fixture->chats().doc(chat.id).set({{"memberUids", ValueList{}}}));
    }

    // The spinner shows until the list arrives; then the first chat opens without a tap. A
    // tap on another chat follows that chat alone.
    void selectionFollowsOneChat()
    {
        const QString older = newChat("Older", 100);
        const QString newer = newChat("Newer", 200);
        putMessages(*fixture, older, 1, 3, other);
        putMessages(*fixture, newer, 1, 2, other);
        openPage();
        // Read straight after the page is shown, before the waits below turn the event loop and
        // let the list arrive.
        QVERIFY(page->findChild<QWidget*>("messagesSpinner")->isVisible());

        // The chat with last message time 200 stands before the one with 100, so it is the one
        // opened without a tap.
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), newer, settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 2, settleMs);
        QCOMPARE(page->threadList()->rows().size(), 2);
        QCOMPARE(page->threadList()->rows().first()->values().chatId, newer);

        page->composer()->field()->setPlainText("draft");
        QTest::mouseClick(page->threadList()->rowFor(older), Qt::LeftButton);
        QCOMPARE(page->selectedChatId(), older);
        // The click is handled before mouseClick() returns, so the old messages and the draft must
        // be gone at once, not only when the new chat's messages arrive.
        QVERIFY(page->liveMessages().isEmpty());
        QVERIFY(page->composer()->field()->toPlainText().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 3, settleMs);

        // A message in the chat left behind never reaches this one.
        putMessages(*fixture, newer, 3, 3, other);
        // Written after the message to the other chat: once this one has arrived, a leak from the
        // chat left behind would have had its chance to show.
        putMessages(*fixture, older, 4, 4, other);
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 4, settleMs);
        QCOMPARE(textsOf(page->liveMessages()),
                 QStringList({"message 1", "message 2", "message 3", "message 4"}));
        QCOMPARE(page->conversationList()->rows().size(), 4);
    }

    // Opening marks the chat read, and so does every new message while it is open; another
    // chat's new message leaves that chat unread, with its dot.
    void openChatStaysRead()
    {
        const QString quiet = newChat("Quiet", 100);
        const QString open = newChat("Open", 200);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), open, settleMs);
        // Both chats start unread, so a count of 1 means that opening the first one has marked it
        // read.
        QTRY_COMPARE_WITH_TIMEOUT(controller->unreadCount(), 1, settleMs);

        const auto lastMessageNow = [this](const QString& chatId) {
            // A new message takes two writes: the chat's last message, which decides whether it is
            // unread, and the message document, which feeds the open conversation.
            awaitTask(fixture->chats().doc(chatId).update(
                {{"lastMessage", ValueMap{{"text", "new"}, {"senderUid", other}, {"at", cloud::Value::serverTimestamp()}}}}));
            putMessages(*fixture, chatId, 50, 50, other);
        };
        lastMessageNow(open);
        lastMessageNow(quiet);
        // The read time is tested for presence first because a chat has none until it is first
        // read. It must reach the time the store gave the last message.
        QTRY_VERIFY_WITH_TIMEOUT(controller->chatById(open)->lastReads.value(uid).has_value()
                                     && *controller->chatById(open)->lastReads.value(uid)
                                         >= *controller->chatById(open)->lastMessage->at,
                                 settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(controller->unreadCount(), 1, settleMs);
        QVERIFY(!page->threadList()->rowFor(open)->values().unread);
        QVERIFY(page->threadList()->rowFor(quiet)->values().unread);
        QCOMPARE(page->findChild<QLabel*>("messagesSummary")->text(), QStringLiteral("1 unread of 2 chats"));
    }

    void paging_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("shownAfterEachPage");
        QTest::addColumn<bool>("moreAtStart");
        QTest::newRow("a dozen") << 12 << QList<int>{} << false;
        // Thirty messages fill the window, so more are assumed. The one fetch finds nothing, the
        // count stays at 30, and only then is the end known.
        QTest::newRow("exactly one window") << 30 << QList<int>{30} << true;
        // The window holds 30, the first page adds 30 to make 60, and the second brings 15 to make
        // 75. A page shorter than 30 marks the end.
        QTest::newRow("two and a half pages") << 75 << QList<int>{60, 75} << true;
    }

    // A full window may have more before it; each page says so by its own size, and the
    // pages join the window in order.
    void paging()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, shownAfterEachPage);
        QFETCH(bool, moreAtStart);
        const QString chat = newChat("Long", 100);
        putMessages(*fixture, chat, 1, count, other);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), std::min(count, 30), settleMs);
        QCOMPARE(page->hasMore(), moreAtStart);
        for (const int shown : shownAfterEachPage) {
            QVERIFY(page->hasMore());
            QVERIFY(await(page->_fetchOlder()));
            // The expected number is the whole conversation, older pages and live window together,
            // not the size of the page just fetched.
            QCOMPARE(page->_messages().size(), shown);
        }
        QVERIFY(!page->hasMore());
        QStringList expected;
        for (int i = 1; i <= count; ++i)
            expected << QStringLiteral("message %1").arg(i);
        QCOMPARE(textsOf(page->_messages()), expected);
        QCOMPARE(page->conversationList()->rows().size(), count);
    }

    // Reaching the top of the view loads a page; a page that comes back for a chat that is
    // no longer open is dropped.
    void pagingByScrollingAndStalePages()
    {
        const QString first = newChat("First", 200);
        const QString second = newChat("Second", 100);
        putMessages(*fixture, first, 1, 70, other);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 30, settleMs);
        // Without a scroll range the bar would clamp the value set below and the view would never
        // be scrolled to its top.
        QTRY_VERIFY_WITH_TIMEOUT(page->conversationList()->maxOffset() > 0, settleMs);

        // Holds back the answer to the next read, so that the chat can be changed while the older
        // page is still on its way.
        fixture->documents->readGate.closed = true;
        // An offset of 10 is enough to start loading; the view need not be at exactly 0.
        page->conversationList()->verticalScrollBar()->setValue(10);
        QVERIFY(page->loadingOlder());
        QVERIFY(!page->stickToBottom());
        page->_select(second);
        // Only now does the page of the first chat come back, when the second is selected. Loading
        // has to end, yet none of its messages may be kept.
        fixture->documents->readGate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loadingOlder(), settleMs);
        QVERIFY(page->olderMessages().isEmpty());

        page->_select(first);
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 30, settleMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->conversationList()->maxOffset() > 0, settleMs);
        page->conversationList()->verticalScrollBar()->setValue(0);
        // Of the 70 messages 30 are live and one page adds 30 more; the ten oldest stay unloaded.
        QTRY_COMPARE_WITH_TIMEOUT(page->olderMessages().size(), 30, settleMs);
    }

    // With older pages shown, messages that slide out of the live window stay in view; a
    // view scrolled up stays where it is, one near the end follows.
    void newMessagesKeepTheConversationWhole()
    {
        const QString chat = newChat("Busy", 100);
        putMessages(*fixture, chat, 1, 40, other);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->liveMessages().size(), 30, settleMs);
        // The live window holds messages 11 to 40, and this page adds 1 to 10 before it.
        QVERIFY(await(page->_fetchOlder()));
        QCOMPARE(page->_messages().size(), 40);

        // More than 200 of range keeps the offset of 100 set below well clear of the end, so the
        // view counts as scrolled up.
        QTRY_VERIFY_WITH_TIMEOUT(page->conversationList()->maxOffset() > 200, settleMs);
        page->conversationList()->verticalScrollBar()->setValue(100);
        QVERIFY(!page->stickToBottom());
        putMessages(*fixture, chat, 41, 42, other);
        QTRY_COMPARE_WITH_TIMEOUT(page->_messages().size(), 42, settleMs);
        // With 42 messages the live window starts at 13, so 11 and 12 have slid out of it. Finding
        // message 11 at index 10 shows that they were kept and no gap opened.
        QCOMPARE(page->_messages().at(10).text, QStringLiteral("message 11"));
        QCOMPARE(page->_messages().last().text, QStringLiteral("message 42"));
        QCOMPARE(page->conversationList()->offset(), 100);

        page->conversationList()->jumpToEnd();
        QVERIFY(page->stickToBottom());
        putMessages(*fixture, chat, 43, 43, other);
        QTRY_COMPARE_WITH_TIMEOUT(page->_messages().size(), 43, settleMs);
        // The range grows when the new row is laid out, so offset and maximum are compared until
        // they meet.
        QTRY_COMPARE_WITH_TIMEOUT(page->conversationList()->offset(), page->conversationList()->maxOffset(), settleMs);
    }

    // Enter sends and Shift+Enter breaks the line; an empty composer sends nothing; the
    // field takes 2000 code units and never half a surrogate pair.
    void composerKeysAndLimits()
    {
        const QString chat = newChat("Keys", 100);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        conversation::ComposerField* field = page->composer()->field();
        conversation::SendButton* send = page->composer()->sendButton();

        field->setPlainText("   ");
        QVERIFY(!send->isEnabled());
        // Blanks count as empty: the key neither sends them nor clears them from the field.
        pressKey(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QStringLiteral("   "));
        QVERIFY(fixture->messagesOf(chat).isEmpty());

        field->setPlainText("line one");
        // setPlainText() leaves the cursor at the start, so without this the typed text would go
        // before "line one".
        field->moveCursor(QTextCursor::End);
        QVERIFY(send->isEnabled());
        pressKey(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, "two");
        QCOMPARE(field->toPlainText(), QStringLiteral("line one\ntwo"));
        pressKey(field, Qt::Key_Return);
        // The key press only starts the send, so its end is awaited before the store is read.
        QTRY_VERIFY_WITH_TIMEOUT(!page->sending(), settleMs);
        QCOMPARE(fixture->messagesOf(chat).size(), 1);
        QCOMPARE(fixture->messagesOf(chat).first().data.value("text").toString(), QStringLiteral("line one\ntwo"));
        QVERIFY(field->toPlainText().isEmpty());

        field->setPlainText(QString(1999, 'a'));
        field->moveCursor(QTextCursor::End);
        // There is room for one more unit: "b" makes 2000 and "c" is refused.
        QTest::keyClicks(field, "bc");
        QCOMPARE(field->toPlainText(), QString(1999, 'a') + 'b');
        field->setPlainText(QString(1999, 'a'));
        field->moveCursor(QTextCursor::End);
        // 1999 + 2 would be 2001, so the emoji is refused whole; filling the last place with its
        // first unit would leave a broken character.
        field->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));  // one emoji, two code units
        QCOMPARE(field->toPlainText(), QString(1999, 'a'));
    }

    // Each file becomes its own message after its upload; the text goes with the first.
    void sendsFilesInOrder()
    {
        const QString chat = newChat("Files", 100);
        QTemporaryDir folder;
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        pickNext({platform::PickedFile::at(fileOf(folder, "notes.pdf", 2000)),
                  platform::PickedFile::at(fileOf(folder, "photo.png", 3000))});
        QVERIFY(await(page->_pickFiles()));
        QCOMPARE(page->composer()->chips().size(), 2);
        page->composer()->field()->setPlainText("Hi");

        QVERIFY(await(page->_send()));
        QList<cloud::DocumentSnapshot> stored = fixture->messagesOf(chat);
        // The order in which the fixture returns messages is not relied on; creation time tells
        // which was sent first.
        std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
            return a.data.value("createdAt").toTimestamp() < b.data.value("createdAt").toTimestamp();
        });
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].data.value("text").toString(), QStringLiteral("Hi"));
        QCOMPARE(stored[0].data.value("attachment").toMap().value("name").toString(), QStringLiteral("notes.pdf"));
        QCOMPARE(stored[0].data.value("senderName").toString(), QStringLiteral("Ana Beridze"));
        // The text went with the first file, so the second message carries its attachment alone.
        QCOMPARE(stored[1].data.value("text").toString(), QString());
        QCOMPARE(stored[1].data.value("attachment").toMap().value("sizeBytes").toInteger(), 3000);
        QVERIFY(page->pendingFiles().isEmpty());
        QVERIFY(page->composer()->field()->toPlainText().isEmpty());
        QVERIFY(!page->sending());
    }

    // A file that went away after picking fails alone: what was sent before it is gone from
    // the composer, it and the files after it stay; a refused write keeps everything.
    void failedSendsKeepWhatWasNotSent()
    {
        const QString chat = newChat("Failures", 100);
        QTemporaryDir folder;
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        const QString gone = fileOf(folder, "gone.txt", 10);
        pickNext({platform::PickedFile::at(fileOf(folder, "a.txt", 10)), platform::PickedFile::at(gone),
                  platform::PickedFile::at(fileOf(folder, "c.txt", 10))});
        QVERIFY(await(page->_pickFiles()));
        // Removed after the pick, so that the file passes the checks made there and fails only
        // when it is sent.
        QFile::remove(gone);
        page->composer()->field()->setPlainText("with the first");

        QVERIFY(await(page->_send()));
        // Only a.txt got through, and the text with it. Sending stops at the missing file, so
        // c.txt is not sent although it is readable.
        QCOMPARE(fixture->messagesOf(chat).size(), 1);
        QCOMPARE(shownNotice(page.get()), QStringLiteral("A file could not be read. Pick it again."));
        QCOMPARE(page->pendingFiles().size(), 2);
        QCOMPARE(page->pendingFiles().first().name, QStringLiteral("gone.txt"));
        QVERIFY(page->composer()->field()->toPlainText().isEmpty());
        QVERIFY(!page->sending());
        QVERIFY(page->composer()->attachButton()->isEnabled());

        // Index 0 is gone.txt. With only c.txt left, the next failure can come from nothing but
        // the refused write.
        page->_removePendingFile(0);
        page->composer()->field()->setPlainText("again");
        fixture->documents->failWrites = true;
        QVERIFY(await(page->_send()));
        QCOMPARE(shownNotice(page.get()), QStringLiteral("Message not sent. Please try again."));
        QCOMPARE(page->pendingFiles().size(), 1);
        QCOMPARE(page->composer()->field()->toPlainText(), QStringLiteral("again"));
        QCOMPARE(fixture->messagesOf(chat).size(), 1);
    }

    // A send whose write landed but whose answer was lost is tried again under the same
    // message id, so the chat shows each message once; a file is not stored a second time.
    void retryAfterALostAnswerSendsOnce_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("fileAddedForTheRetry");
        QTest::newRow("text") << false << false;
        QTest::newRow("text and a file") << true << false;
        QTest::newRow("text, then with a file") << false << true;
    }
    void retryAfterALostAnswerSendsOnce()
    {
        QFETCH(bool, withFile);
        QFETCH(bool, fileAddedForTheRetry);
        const QString chat = newChat(QStringLiteral("Lost answers ") + QTest::currentDataTag(), 100);
        QTemporaryDir folder;
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        if (withFile) {
            pickNext({platform::PickedFile::at(fileOf(folder, "notes.pdf", 2000))});
            QVERIFY(await(page->_pickFiles()));
        }
        page->composer()->field()->setPlainText("only once");

        // The write still lands while the page is told that it failed: the notice appears although
        // the store already holds the message.
        fixture->documents->loseAnswers = true;
        QVERIFY(await(page->_send()));
        QCOMPARE(shownNotice(page.get()), QStringLiteral("Message not sent. Please try again."));
        QCOMPARE(fixture->messagesOf(chat).size(), 1);
        // The retry has to write to this same id; under a new one the chat would show the message
        // twice.
        const QString landed = fixture->messagesOf(chat).first().id;
        QCOMPARE(page->pendingFiles().size(), withFile ? 1 : 0);
        // The file joins the message that already landed, so the retry leaves one document, now
        // with text and attachment.
        if (fileAddedForTheRetry) {
            pickNext({platform::PickedFile::at(fileOf(folder, "notes.pdf", 2000))});
            QVERIFY(await(page->_pickFiles()));
        }

        fixture->documents->loseAnswers = false;
        QVERIFY(await(page->_send()));
        const QList<cloud::DocumentSnapshot> stored = fixture->messagesOf(chat);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id, landed);
        QCOMPARE(stored.first().data.value("text").toString(), QStringLiteral("only once"));
        QVERIFY(page->pendingFiles().isEmpty());
        QVERIFY(page->composer()->field()->toPlainText().isEmpty());
        QCOMPARE(stored.first().data.contains("attachment"), withFile || fileAddedForTheRetry);
        if (withFile) {
            const QDir uploads(fixture->folder.filePath("files/chat_attachments/" + chat + "/" + uid));
            // Stored names carry something before the original name, hence the pattern. One match
            // after two sends means that the retry reused the first upload.
            QCOMPARE(uploads.entryList({"*notes.pdf"}, QDir::Files).size(), 1);
        }

        // The next message is a new one.
        page->composer()->field()->setPlainText("and another");
        QVERIFY(await(page->_send()));
        // A send that was confirmed gives up its id, so this text becomes a second message instead
        // of overwriting the first.
        QCOMPARE(fixture->messagesOf(chat).size(), 2);
    }

    // While a send runs the composer shows it and takes no new files, and what is typed
    // meanwhile stays once the sent text has left.
    void aRunningSendKeepsWhatIsTypedMeanwhile()
    {
        const QString chat = newChat("Busy", 100);
        QTemporaryDir folder;
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        pickNext({platform::PickedFile::at(fileOf(folder, "a.txt", 10))});
        QVERIFY(await(page->_pickFiles()));
        page->composer()->field()->setPlainText("Hello");
        fixture->documents->writeGate.closed = true;
        // The task is kept instead of awaited: it runs until the closed gate stops it, and the
        // lines below look at the page in the middle of the send.
        QCoro::Task<void> sending = page->_send();
        QVERIFY(page->sending());
        QTRY_VERIFY(page->composer()->sendButton()->showsSpinner());
        QVERIFY(!page->composer()->sendButton()->isEnabled());
        QVERIFY(!page->composer()->attachButton()->isEnabled());
        QVERIFY(!page->composer()->chips().first()->removeButton()->isEnabled());
        page->composer()->field()->moveCursor(QTextCursor::End);
        page->composer()->field()->insertPlainText(" and one more");

        // Opened before the task is awaited; the other way round the send could never finish.
        fixture->documents->writeGate.open();
        QVERIFY(await(std::move(sending)));
        QCOMPARE(fixture->messagesOf(chat).size(), 1);
        // The field held "Hello and one more". The sent "Hello" is taken from its front, and the
        // blank that followed it goes too.
        QCOMPARE(page->composer()->field()->toPlainText(), QStringLiteral("and one more"));
        QVERIFY(page->pendingFiles().isEmpty());
        QVERIFY(!page->sending());
        QVERIFY(!page->composer()->sendButton()->showsSpinner());
        QVERIFY(page->composer()->attachButton()->isEnabled());
    }

    // In the smallest window (880 x 600 less the sidebar's 248 px) the list gives up width,
    // so that the composer keeps room for typing.
    void theSmallestWindowLeavesTheComposerRoom()
    {
        const QString chat = newChat("English B1 Evening Conversation Club", 100);
        openPage();
        // 880 - 248 = 632, the width left for the page in that window.
        page->resize(632, 600);
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        // The measured width is passed along as the message, so a failure tells how much room
        // there was.
        QTRY_VERIFY2(page->composer()->field()->width() >= 180,
                     qPrintable(QString::number(page->composer()->field()->width())));
        // The hint stays on one line, cut where the field is too narrow for it.
        conversation::ComposerField* field = page->composer()->field();
        QVERIFY(field->fontMetrics().horizontalAdvance(field->placeholderText()) <= field->viewport()->width());
        QVERIFY(page->findChild<conversation::ThreadList*>()->width() < conversation::ThreadList::columnWidth);
        page->resize(1100, 760);
        // The narrowing is not permanent: with room again the list returns to its full column
        // width.
        QTRY_COMPARE(page->findChild<conversation::ThreadList*>()->width(), conversation::ThreadList::columnWidth);
    }

    // Empty and oversized files are refused one by one; the rest of the pick is added.
    void pickedFilesAreChecked()
    {
        const QString chat = newChat("Picks", 100);
        QTemporaryDir folder;
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedChatId(), chat, settleMs);
        QStringList notices;
        // The limit itself is refused: 10 x 1024 x 1024 = 10,485,760 bytes is too large and one
        // byte less is accepted. A path with no file behind it gets the same words as an empty
        // file.
        pickNext({platform::PickedFile::at(fileOf(folder, "empty.txt", 0)),
                  platform::PickedFile::at(fileOf(folder, "ok.bin", 2'000'000)),
                  platform::PickedFile::at(fileOf(folder, "limit.bin", 10'485'760)),
                  platform::PickedFile::at(fileOf(folder, "below.bin", 10'485'759)),
                  platform::PickedFile::at(folder.filePath("missing.bin"))});
        QVERIFY(await(page->_pickFiles()));
        QStringList names;
        for (const MessagesPage::PendingFile& file : page->pendingFiles())
            names << file.name;
        QCOMPARE(names, QStringList({"ok.bin", "below.bin"}));
        // The refusals share one notice, a line for each file in the order picked; accepted files
        // are not mentioned.
        QCOMPARE(shownNotice(page.get()).split(u'\n'),
                 QStringList({"empty.txt: That file looks empty — choose another one.",
                              "limit.bin: That file is too large. Choose one under 10 MB.",
                              "missing.bin: That file looks empty — choose another one."}));

        // A picker that answers with no list at all must leave the files already waiting as they
        // are.
        platform::setFilePicker([](QWidget*) -> QCoro::Task<std::optional<QList<platform::PickedFile>>> {
            co_return std::nullopt;
        });
        QVERIFY(await(page->_pickFiles()));
        QCOMPARE(page->pendingFiles().size(), 2);
    }

    // An address of the program's own file store is asked of the store again: the local
    // service may serve at another port now, and the old one may be another program's.
    void openingAttachments_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("openedAs");
        QTest::addColumn<bool>("notice");
        QTest::newRow("https") << "https://files.example/a.pdf" << "https://files.example/a.pdf" << false;
        // Plain http is opened for the loopback address only; the same scheme with another host,
        // further down, ends in the notice.
        QTest::newRow("loopback http") << "http://127.0.0.1:8080/f/a.pdf" << "http://127.0.0.1:8080/f/a.pdf" << false;
        QTest::newRow("a space in the name, as once stored")
            << "http://127.0.0.1:8080/f/Grammar notes.pdf" << "http://127.0.0.1:8080/f/Grammar notes.pdf" << false;
        QTest::newRow("the store's file at a port it had before")
            << "http://127.0.0.1:4/files/chat_attachments%2Fc1%2Fu1%2F1-a.pdf?token=old"
            << "http://127.0.0.1:9/files/chat_attachments%2Fc1%2Fu1%2F1-a.pdf" << false;
        QTest::newRow("the store's file, stored decoded")
            << "http://localhost:4/files/chat_attachments/c1/u1/1-a.pdf"
            << "http://127.0.0.1:9/files/chat_attachments%2Fc1%2Fu1%2F1-a.pdf" << false;
        // The address has the form of the store's own, but the store has no such file, so nothing
        // is opened, not even the old address.
        QTest::newRow("the store's file, gone") << "http://127.0.0.1:4/files/chat_attachments%2Fc1%2Fu1%2Fgone.pdf"
                                                << "" << true;
        QTest::newRow("other http") << "http://files.example/a.pdf" << "" << true;
        QTest::newRow("a local file") << "file:///etc/passwd" << "" << true;
        // The one row where nothing is opened and no notice appears.
        QTest::newRow("unparsable") << "http://exa mple.com/%zz" << "" << false;
    }

    void openingAttachments()
    {
        QFETCH(QString, url);
        QFETCH(QString, openedAs);
        QFETCH(bool, notice);
        QTemporaryFile content;
        QVERIFY(content.open());
        content.write("%PDF");
        // Closing writes the content out but keeps the file on disk until the object goes, so it
        // can be read by its name below.
        content.close();
        // Stored under the path that the rows with an old port name, so those resolve to a current
        // address while "gone.pdf" does not.
        QVERIFY(await(fixture->app->embeddedFiles()->putFile(QStringLiteral("chat_attachments/c1/u1/1-a.pdf"),
                                                             content.fileName(), QStringLiteral("application/pdf"))));
        openPage();
        QVERIFY(await(page->_openAttachment({url, "a.pdf", "application/pdf", 10})));
        // An empty expectation means that the opener was not called at all, which is an empty list
        // and not a list holding an empty string.
        QCOMPARE(opened, openedAs.isEmpty() ? QStringList() : QStringList{openedAs});
        QCOMPARE(shownNotice(page.get()) == QStringLiteral("Could not open the attachment."), notice);
        if (SnackBar* bar = SnackBar::current(page.get()))
            delete bar;
    }
};

// Provides the application object that the widgets need and runs the slots in the order they are
// declared.
QTEST_MAIN(TestMessagesPage)
#include "tst_messages_page.moc"
