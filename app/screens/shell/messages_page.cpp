/*
 * Runs the messages page: lists the chats, keeps one open and handles its messages, files and
 * sends. Changes in the chats, the user or the language lead to rebuild(), which redraws from the
 * controllers' current state. Choosing a chat goes through _select(), which drops what belonged to
 * the previous one and subscribes to the new one's messages. Those are held in two parts, older
 * pages and a live window. The coroutines check after a wait that the page still exists before
 * they touch it; _fetchOlder() and _send() also compare `selection` with its value at their start.
 */
#include "app/screens/shell/messages_page.h"

#include "app/api/api_exception.h"
#include "app/auth/auth_controller.h"
#include "app/chats/chat_formatters.h"
#include "app/chats/chats_controller.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/shell/conversation_list.h"
#include "app/screens/shell/conversation_rules.h"
#include "app/screens/shell/conversation_views.h"
#include "app/screens/shell/message_composer.h"
#include "app/screens/shell/messages_thread_list.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/progress_spinner.h"
#include "platform/i18n/translator.h"
#include "platform/system/file_picker.h"
#include "platform/system/url_launcher.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(messagesPage, "mivora.messages")

namespace {

// Also subtracted in resizeEvent() to find the thread list's width, so the layout and that sum
// must share it.
constexpr int pageMargin = 28;

// The page's white card with a thin border.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette::lightBorder, 1));
        painter.setBrush(palette::white);
        // Half a pixel inwards puts the one-pixel line wholly inside the widget; on the edge
        // itself, half of it would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

QWidget* rule(Qt::Orientation orientation)
{
    auto* line = new QWidget;
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(palette::lightBorder.name()));
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// The composer text that is left once `sent` has gone out: what was typed after it while
// sending stays; a text changed in some other way stays whole.
QString leftAfterSending(const QString& current, const QString& sent)
{
    // With `sent` "Hello" and "Hello there" now in the field, "there" is left; "Hallo" does not
    // start with it and stays. `sent` has to be the untrimmed text of the field, or a leading
    // blank would defeat the comparison.
    return current.startsWith(sent) ? current.mid(sent.size()).trimmed() : current;
}

}  // namespace

// Builds the card's three pages and connects them before the closing rebuild(), which picks the
// page to show and asks for a first chat if there is one. levelFor may be empty; the context lines
// then get an empty level. Both controllers must outlive the page.
MessagesPage::MessagesPage(LevelLookup levelFor, ChatsController& chats, AuthController& auth, QWidget* parent)
    : QWidget(parent)
    , levelFor(std::move(levelFor))
    , chats(chats)
    , auth(auth)
{
    setObjectName(QStringLiteral("messagesPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pageMargin, 24, pageMargin, 24);
    column->setSpacing(4);
    title = plainLabel(i18n::tr("shell.messages"), T::display(600, 26));
    column->addWidget(title);
    summary = plainLabel(QString(), T::ui(14, 400, palette::secondaryText));
    summary->setObjectName(QStringLiteral("messagesSummary"));
    column->addWidget(summary);
    column->addSpacing(14);

    auto* card = new Card;
    card->setObjectName(QStringLiteral("messagesCard"));
    cardPages = new QStackedLayout(card);
    column->addWidget(card, 1);

    spinnerPage = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    auto* spinner = new ProgressSpinner(palette::brand, 32, 3);
    spinner->setObjectName(QStringLiteral("messagesSpinner"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    cardPages->addWidget(spinnerPage);
    emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->addWidget(new conversation::EmptyNotice);
    cardPages->addWidget(emptyPage);

    chatsPage = new QWidget;
    auto* row = new QHBoxLayout(chatsPage);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    threads = new conversation::ThreadList;
    row->addWidget(threads);
    row->addWidget(rule(Qt::Vertical));
    chatPane = new QWidget;
    chatPane->setObjectName(QStringLiteral("chatPane"));
    chatPaneColumn = new QVBoxLayout(chatPane);
    chatPaneColumn->setContentsMargins(0, 0, 0, 0);
    chatPaneColumn->setSpacing(0);
    const QPointer<MessagesPage> self(this);
    conversationView = new conversation::ConversationList([self](const ChatAttachment& attachment) {
        if (self)
            self->_openAttachment(attachment);
    });
    composerView = new conversation::MessageComposer;
    chatPaneColumn->addWidget(rule(Qt::Horizontal));
    chatPaneColumn->addWidget(conversationView, 1);
    chatPaneColumn->addWidget(rule(Qt::Horizontal));
    chatPaneColumn->addWidget(composerView);
    row->addWidget(chatPane, 1);
    cardPages->addWidget(chatsPage);

    connect(threads, &conversation::ThreadList::chatTapped, this, &MessagesPage::_select);
    connect(conversationView, &conversation::ConversationList::scrolled, this, &MessagesPage::onScroll);
    connect(composerView, &conversation::MessageComposer::sendRequested, this, [this] { _send(); });
    connect(composerView, &conversation::MessageComposer::attachRequested, this, [this] { _pickFiles(); });
    connect(composerView, &conversation::MessageComposer::removeRequested, this, &MessagesPage::_removePendingFile);
    connect(composerView, &conversation::MessageComposer::textEdited, this, &MessagesPage::redrawComposer);
    connect(&chats, &ChatsController::changed, this, &MessagesPage::rebuild);
    connect(&auth, &AuthController::changed, this, &MessagesPage::rebuild);
    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &MessagesPage::retranslate);
    rebuild();
}

MessagesPage::~MessagesPage() = default;

void MessagesPage::retranslate()
{
    title->setText(i18n::tr("shell.messages"));
    // EmptyNotice offers no way to change its text, so a new one takes its place.
    delete emptyPage->findChild<conversation::EmptyNotice*>();
    emptyPage->layout()->addWidget(new conversation::EmptyNotice);
    composerView->retranslate();
    conversationView->retranslate();
    // Comes last: it redraws the summary, rows, header and hint and, with a chat open, the chips
    // that composerView->retranslate() marked for rebuilding.
    rebuild();
}

void MessagesPage::rebuild()
{
    summary->setText(conversation::summaryLine(chats.loading(), chats.unreadCount(), chats.chats().size()));
    // Loading is tested first, so that a list still on its way is not shown as a user without
    // chats.
    if (chats.loading())
        cardPages->setCurrentWidget(spinnerPage);
    else if (chats.chats().isEmpty())
        cardPages->setCurrentWidget(emptyPage);
    else
        cardPages->setCurrentWidget(chatsPage);
    redrawThreads();
    redrawChatPane();

    // With nothing open, the first chat is chosen, but on the next turn, since _select() itself
    // redraws the threads and the chat pane. selectionAsked keeps several rebuilds from queuing
    // several choices, and the inner test respects a chat opened in the meantime. The timer is
    // bound to the page and does not fire after its end.
    if (_selectedChatId.isEmpty() && !chats.chats().isEmpty() && !selectionAsked) {
        selectionAsked = true;
        QTimer::singleShot(0, this, [this] {
            selectionAsked = false;
            if (_selectedChatId.isEmpty() && !chats.chats().isEmpty())
                _select(chats.chats().first().id);
        });
    }
}

void MessagesPage::redrawThreads()
{
    const QString uid = auth.user() ? auth.user()->uid : QString();
    QList<conversation::ThreadRowValues> rows;
    for (const GroupChat& chat : chats.chats()) {
        conversation::ThreadRowValues row;
        row.chatId = chat.id;
        row.groupName = chat.groupName;
        row.colour = chat.colour;
        row.time = chat.lastMessage ? chat_formatters::chatRelativeLabel(conversation::localTime(chat.lastMessage->at))
                                    : QString();
        row.preview = conversation::previewText(chat, uid);
        row.context = conversation::contextLine(chat, levelFor ? levelFor(chat.groupId) : QString());
        row.selected = chat.id == _selectedChatId;
        // The open chat's row is never marked unread, even while the controller's data still says
        // so.
        row.unread = !row.selected && ChatsRepository::isUnread(chat, uid);
        rows.append(row);
    }
    threads->setRows(rows);
    // Tab goes down the threads, then to the composer's controls.
    QWidget* previous = nullptr;
    for (QWidget* row : threads->rows()) {
        if (previous)
            setTabOrder(previous, row);
        previous = row;
    }
    if (previous)
        setTabOrder(previous, composerView->attachButton());
}

void MessagesPage::redrawChatPane()
{
    const std::optional<GroupChat> chat = chats.chatById(_selectedChatId);
    chatPane->setVisible(chat.has_value());
    // ChatHeader takes its values in the constructor and has no setter, so each redraw makes a new
    // one.
    if (header) {
        chatPaneColumn->removeWidget(header);
        header->hide();
        header->deleteLater();
        header = nullptr;
    }
    if (!chat)
        return;
    header = new conversation::ChatHeader(*chat, levelFor ? levelFor(chat->groupId) : QString());
    // Index 0 puts the header above the horizontal line that the constructor placed first.
    chatPaneColumn->insertWidget(0, header);
    composerView->field()->setHint(conversation::composerHint(chat->groupName));
    redrawComposer();
}

bool MessagesPage::canSend() const
{
    // A file is enough without text, and blanks alone do not count as text.
    return !_sending && (!composerView->field()->toPlainText().trimmed().isEmpty() || !_pendingFiles.isEmpty());
}

void MessagesPage::redrawComposer()
{
    QList<conversation::ChipFile> files;
    for (const PendingFile& file : std::as_const(_pendingFiles))
        files.append({file.name, file.size});
    // Also runs on every edit of the text, because canSend() depends on it.
    composerView->show(files, _sending, canSend());
}

void MessagesPage::showMessages()
{
    conversationView->setMessages(_messages(), auth.user() ? auth.user()->uid : QString());
}

// The order matters: the old subscription ends and the lists are emptied before the redraws, and
// the new subscription starts last. The draft and the waiting files are dropped, not kept per
// chat. _sending is left alone, so a send still running for the previous chat holds back the next
// one until it ends.
void MessagesPage::_select(const QString& chatId)
{
    // Tapping the open chat again keeps its draft, its files and the place in the conversation.
    if (chatId == _selectedChatId)
        return;
    messageSubscription.remove();
    _selectedChatId = chatId;
    // A count tells visits apart where an id cannot: after chats A, B and A again the id is the
    // same, but the count is two higher, so late answers from the first visit are dropped.
    ++selection;
    _olderMessages.clear();
    _liveMessages.clear();
    _hasMore = false;
    _pendingFiles.clear();
    composerView->field()->clear();
    textMessageId.clear();
    _stickToBottom = true;
    conversationView->setFollowEnd(true);
    showMessages();
    redrawThreads();
    redrawChatPane();

    chats.markRead(chatId);
    const QPointer<MessagesPage> self(this);
    const quint64 forSelection = selection;
    messageSubscription = chats.watchMessages(
        chatId,
        [self, forSelection](const QList<ChatMessage>& messages) {
            if (self && self->selection == forSelection)
                self->onLiveMessages(messages);
        },
        [](const cloud::CloudError& error) {
            qCWarning(messagesPage) << "the open chat's messages stopped:" << error.message();
        });
}

void MessagesPage::onLiveMessages(const QList<ChatMessage>& messages)
{
    // The live window holds the newest messages only: once older pages show, a message that
    // slides out of the window moves over to them, so the conversation keeps no hole.
    if (!_olderMessages.isEmpty() && !messages.isEmpty() && messages.first().createdAt) {
        // With m1 and m2 in the older part and m3, m4, m5 live, a new window m4, m5, m6 starts at
        // m4, so m3 is appended after m2. This needs the previous window and therefore runs before
        // _liveMessages is replaced.
        const cloud::Timestamp windowStart = *messages.first().createdAt;
        for (const ChatMessage& message : std::as_const(_liveMessages)) {
            if (message.createdAt && *message.createdAt < windowStart)
                _olderMessages.append(message);
        }
    }
    _liveMessages = messages;
    // A full window suggests more messages before it. Once older pages are held, the size of the
    // last fetched page answers that instead, and the window must not overrule it.
    if (_olderMessages.isEmpty())
        _hasMore = messages.size() >= pageSize;
    // The chat is open, so what arrives in it is marked read straight away.
    chats.markRead(_selectedChatId);
    showMessages();
    if (_stickToBottom)
        jumpToBottom();
}

void MessagesPage::onScroll()
{
    const int offset = conversationView->offset();
    // Being within followEndPx of the end counts as being at it. Further up, new messages no
    // longer pull the view down.
    _stickToBottom = conversationView->maxOffset() - offset < followEndPx;
    conversationView->setFollowEnd(_stickToBottom);
    // Scrolling can report many positions near the top in a row; _loadingOlder keeps them from
    // starting a second fetch beside the first.
    if (offset <= loadOlderPx && _hasMore && !_loadingOlder)
        _fetchOlder();
}

void MessagesPage::jumpToBottom()
{
    // On the next turn, once the rows are placed; by then the user may have scrolled away
    // from the end, and the conversation then stays where they put it.
    QTimer::singleShot(0, this, [this] {
        if (_stickToBottom)
            conversationView->jumpToEnd();
    });
}

QCoro::Task<void> MessagesPage::_fetchOlder()
{
    // The oldest message held is the first of the older part or, without one, of the live window.
    // The reference serves just until the wait, during which both lists can change, so the time is
    // copied out of it.
    const QList<ChatMessage>& firstPart = _olderMessages.isEmpty() ? _liveMessages : _olderMessages;
    if (firstPart.isEmpty() || !firstPart.first().createdAt)
        co_return;
    const cloud::Timestamp before = *firstPart.first().createdAt;
    const QPointer<MessagesPage> self(this);
    const quint64 forSelection = selection;
    const QString chatId = _selectedChatId;
    // Set after the early returns, which would otherwise leave it on and block later fetches.
    _loadingOlder = true;
    try {
        const QList<ChatMessage> page = co_await chats.fetchMessagesBefore(chatId, before);
        // A page for a chat that is no longer open is dropped.
        if (self && self->selection == forSelection) {
            // In place: the list keeps room at its front for the pages to come.
            for (auto message = page.crbegin(); message != page.crend(); ++message)
                self->_olderMessages.prepend(*message);
            // A page shorter than pageSize means the start of the chat is reached, and scrolling
            // up fetches no more.
            self->_hasMore = page.size() >= pageSize;
            self->showMessages();
        }
    } catch (const ApiException&) {
        // The user can scroll to the top again to retry.
    } catch (const std::exception& error) {
        qCWarning(messagesPage) << "older messages failed:" << error.what();
    }
    // Cleared after a failure and after a change of chat too, since the flag holds back fetches
    // for whichever chat is open.
    if (self)
        self->_loadingOlder = false;
}

QCoro::Task<void> MessagesPage::_pickFiles()
{
    const QPointer<MessagesPage> self(this);
    std::optional<QList<platform::PickedFile>> picked;
    try {
        picked = co_await platform::pickFiles(window());
    } catch (const std::exception& error) {
        qCWarning(messagesPage) << "the file picker failed:" << error.what();
    }
    // Without a value, as after the failure logged above, nothing is added and no notice appears.
    if (!picked || !self)
        co_return;
    QList<PendingFile> accepted;
    QStringList refusals;
    for (const platform::PickedFile& file : std::as_const(*picked)) {
        // A file of exactly attachmentSizeLimit bytes is refused as well. An accepted one gets its
        // message id here, before any attempt to send, so that retries can use the same id.
        if (file.size <= 0)
            refusals << file.name + QStringLiteral(": ") + i18n::tr("messages.fileEmpty");
        else if (file.size >= ChatsRepository::attachmentSizeLimit)
            refusals << file.name + QStringLiteral(": ") + i18n::tr("messages.fileTooLarge");
        else
            accepted.append({file.path, file.name, file.size, ChatsRepository::newMessageId(), std::nullopt});
    }
    // One notice for the whole pick, a line per refused file: notices shown one after the
    // other would each replace the one before at once.
    if (!refusals.isEmpty())
        self->_toast(refusals.join(u'\n'));
    if (accepted.isEmpty())
        co_return;
    // Added at the end, because a running send takes the first entry to be the file it is working
    // on.
    self->_pendingFiles.append(accepted);
    self->redrawComposer();
}

void MessagesPage::_removePendingFile(int index)
{
    // Removing a file during a send would shift the list under _send(), whose callbacks act on the
    // first entry.
    if (_sending || index < 0 || index >= _pendingFiles.size())
        return;
    _pendingFiles.removeAt(index);
    redrawComposer();
}

// Sends each waiting file as its own message, in order, with the text on the first; without files
// the text goes alone. "Notes" with a.pdf and b.pdf gives "Notes" with a.pdf, then b.pdf without
// text. If b.pdf fails, the text and a.pdf have already left the composer, and a retry sends just
// b.pdf.
QCoro::Task<void> MessagesPage::_send()
{
    if (_sending)
        co_return;
    // Kept beside the trimmed text because sent() compares it with what the field holds later.
    const QString typed = composerView->field()->toPlainText();
    const QString text = typed.trimmed();
    // A copy, since sent() shortens _pendingFiles while the loop still runs over the files.
    const QList<PendingFile> files = _pendingFiles;
    if (text.isEmpty() && files.isEmpty())
        co_return;
    const std::optional<AppUser> user = auth.user();
    if (!user || _selectedChatId.isEmpty())
        co_return;

    const QPointer<MessagesPage> self(this);
    const quint64 forSelection = selection;
    const QString chatId = _selectedChatId;
    const QString senderName = user->displayName.trimmed().isEmpty() ? user->email : user->displayName.trimmed();
    // The page may be gone after a wait, so the rest works with this reference and local copies
    // instead of members. The remaining files can then still go out.
    ChatsController& controller = chats;
    _sending = true;
    redrawComposer();

    // Each message takes what it carried out of the composer as soon as it is stored, so
    // a retry after a failure sends only what is still there.
    const auto sent = [self, forSelection, typed](bool withText, bool withFile) {
        // After a change of chat the composer holds another chat's draft and files, which must
        // stay untouched.
        if (!self || self->selection != forSelection)
            return;
        if (withFile && !self->_pendingFiles.isEmpty())
            self->_pendingFiles.removeFirst();
        if (withText) {
            self->composerView->field()->setPlainText(
                leftAfterSending(self->composerView->field()->toPlainText(), typed));
            self->textMessageId.clear();
        }
        self->redrawComposer();
    };
    // A file's upload stays with it until its message is stored, so a retry sends the
    // same attachment instead of storing the file again.
    const auto uploaded = [self, forSelection](const ChatAttachment& attachment) {
        if (self && self->selection == forSelection && !self->_pendingFiles.isEmpty())
            self->_pendingFiles.first().uploaded = attachment;
    };
    // The message that carries the text keeps one id from its first attempt until it is
    // stored, alone or with the first file, so that no retry shows the text twice.
    if (!text.isEmpty() && textMessageId.isEmpty())
        textMessageId = files.isEmpty() ? ChatsRepository::newMessageId() : files.first().messageId;
    // Copied because sent() clears the member. If the text was tried together with a file and the
    // user removes that file after a failure, the member still holds the file's id, and the retry
    // with the text alone uses it again.
    const QString textId = textMessageId;
    bool done = false;
    qsizetype current = 0;
    try {
        if (files.isEmpty()) {
            co_await controller.sendMessage(chatId, senderName, user->photoURL, text, user->uid, std::nullopt, textId);
            sent(true, false);
        } else {
            for (; current < files.size(); ++current) {
                const PendingFile& file = files.at(current);
                ChatAttachment attachment;
                if (file.uploaded) {
                    attachment = *file.uploaded;
                } else {
                    attachment =
                        co_await controller.repository().uploadAttachment(chatId, file.name, file.path, user->uid);
                    uploaded(attachment);
                }
                const bool carriesText = current == 0 && !text.isEmpty();
                const QString withText = carriesText ? text : QString();
                const QString messageId = carriesText ? textId : file.messageId;
                co_await controller.sendMessage(chatId, senderName, user->photoURL, withText, user->uid, attachment,
                                                messageId);
                sent(carriesText, true);
            }
        }
        done = true;
    } catch (const ApiException& error) {
        if (self)
            self->_toast(error.message);
    } catch (const std::exception& error) {
        // A file that went away or became unreadable after it was picked.
        const bool unreadable = current < files.size() && !QFileInfo(files.at(current).path).isReadable();
        // A send without files has no path to look at, so `unreadable` is false and the failure is
        // just logged. The same goes for a failure after the page has closed.
        if (self && unreadable)
            self->_toast(i18n::tr("messages.fileUnreadable"));
        else
            qCWarning(messagesPage) << "sending failed:" << error.what();
    }
    if (!self)
        co_return;
    // Cleared whichever chat is open now, as the flag blocks sending for the whole page.
    self->_sending = false;
    // After a failure or a change of chat, the scroll position and the focus stay as they are.
    if (done && self->selection == forSelection) {
        self->_stickToBottom = true;
        self->conversationView->setFollowEnd(true);
        self->jumpToBottom();
        self->composerView->field()->setFocus();
    }
    // Has to follow the clearing of _sending, or the controls would be drawn as still sending.
    self->redrawComposer();
}

// Takes the attachment by value: the coroutine can outlast the call that started it, and a
// reference to the caller's object could dangle after the wait.
QCoro::Task<void> MessagesPage::_openAttachment(ChatAttachment attachment)
{
    // Read leniently: addresses were once stored decoded ("Grammar notes.pdf"); what may be
    // opened at all is openDocumentUrl's to decide.
    const QUrl stored(attachment.url);
    if (attachment.url.isEmpty() || !stored.isValid())
        co_return;
    const QPointer<MessagesPage> self(this);
    std::optional<QUrl> address;
    try {
        address = co_await chats.repository().attachmentAddress(stored);
    } catch (const std::exception& error) {
        qCWarning(messagesPage) << "an attachment's address failed:" << error.what();
    }
    if (!self)
        co_return;
    // One notice serves three cases: the lookup threw, it gave no address, or openDocumentUrl()
    // returned false.
    if (!address || !platform::openDocumentUrl(*address))
        self->_toast(i18n::tr("messages.openFailed"));
}

// For a page 1000 wide, 1000 - 56 - 2 leaves 942 to base the list's width on; the 2 is the row's
// margin of 1 on either side.
void MessagesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The row of the list and the chat lies inside the page's margins and the card's border.
    threads->setFixedWidth(conversation::ThreadList::widthFor(width() - 2 * pageMargin - 2));
}

void MessagesPage::_toast(const QString& text)
{
    if (window())
        SnackBar::show(this, text);
}
