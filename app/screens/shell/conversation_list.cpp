#include "app/screens/shell/conversation_list.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace conversation {

ConversationList::ConversationList(OpenAttachment onOpen, QWidget* parent)
    : QScrollArea(parent)
    , onOpen(std::move(onOpen))
    , content(new QWidget)
    , noMessages(new NoMessagesNotice)
{
    setObjectName(QStringLiteral("conversation"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addStretch();
    setWidget(content);
    // Over the view rather than in the column, so the column's rows stay at its bottom.
    noMessages->setParent(viewport());
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationList::scrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (followEnd)
            jumpToEnd();
    });
}

MessageRow* ConversationList::makeRow(const ChatMessage* previous, const ChatMessage& message) const
{
    return new MessageRow(message, entryLook(previous, message, uid), onOpen);
}

void ConversationList::setMessages(const QList<ChatMessage>& messages, const QString& forUid)
{
    if (forUid != uid) {
        uid = forUid;
        shown.clear();
        for (MessageRow* row : std::as_const(rowWidgets))
            delete row;
        rowWidgets.clear();
    }
    const qsizetype oldSize = shown.size();
    const qsizetype newSize = messages.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && sameMessage(shown.at(prefix), messages.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix
           && sameMessage(shown.at(oldSize - 1 - suffix), messages.at(newSize - 1 - suffix)))
        ++suffix;

    auto* column = static_cast<QVBoxLayout*>(content->layout());
    // The rows in the layout sit after the top stretch.
    constexpr int firstRowIndex = 1;
    const auto dropRow = [](MessageRow* row) {
        row->hide();
        row->deleteLater();
    };
    for (qsizetype i = prefix; i < oldSize - suffix; ++i) {
        column->removeWidget(rowWidgets.at(i));
        dropRow(rowWidgets.at(i));
    }
    QList<MessageRow*> rows = rowWidgets.mid(0, prefix);
    for (qsizetype i = prefix; i < newSize - suffix; ++i) {
        MessageRow* row = makeRow(i > 0 ? &messages.at(i - 1) : nullptr, messages.at(i));
        column->insertWidget(int(firstRowIndex + i), row);
        rows.append(row);
    }
    rows.append(rowWidgets.mid(oldSize - suffix));
    // The first kept row after the change may have a new predecessor: then its pill and its
    // place in a run may change.
    if (suffix > 0) {
        const qsizetype boundary = newSize - suffix;
        const qsizetype oldBoundary = oldSize - suffix;
        const ChatMessage* newPrevious = boundary > 0 ? &messages.at(boundary - 1) : nullptr;
        const ChatMessage* oldPrevious = oldBoundary > 0 ? &shown.at(oldBoundary - 1) : nullptr;
        const bool samePrevious = newPrevious && oldPrevious ? sameMessage(*newPrevious, *oldPrevious)
                                                             : newPrevious == oldPrevious;
        if (!samePrevious) {
            MessageRow* old = rows.at(boundary);
            MessageRow* row = makeRow(newPrevious, messages.at(boundary));
            column->replaceWidget(old, row);
            dropRow(old);
            rows[boundary] = row;
        }
    }
    rowWidgets = rows;
    shown = messages;
    noMessages->setVisible(messages.isEmpty());
}

void ConversationList::retranslate()
{
    const QList<ChatMessage> messages = shown;
    const QString forUid = uid;
    setMessages({}, forUid);
    noMessages->deleteLater();
    noMessages = new NoMessagesNotice(viewport());
    noMessages->setGeometry(viewport()->rect());
    setMessages(messages, forUid);
}

void ConversationList::setFollowEnd(bool follow) { followEnd = follow; }

void ConversationList::jumpToEnd()
{
    content->layout()->activate();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ConversationList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    const int spare = std::max(0, viewport()->width() - readingWidth);
    content->layout()->setContentsMargins(spare / 2, 0, spare - spare / 2, 16);
    noMessages->setGeometry(viewport()->rect());
}

int ConversationList::offset() const { return verticalScrollBar()->value(); }

int ConversationList::maxOffset() const { return verticalScrollBar()->maximum(); }

}  // namespace conversation
