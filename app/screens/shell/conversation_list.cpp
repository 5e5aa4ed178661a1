#include "app/screens/shell/conversation_list.h"

#include <QApplication>
#include <QScrollBar>
#include <algorithm>

namespace conversation {

namespace {

// Space under the last row.
constexpr int bottomMargin = 16;
// Rows this far outside the view are shown too, so that a small scroll finds them ready.
constexpr int nearView = 400;
// The height of a row not yet measured at the placed width.
constexpr int unmeasured = -1;

}  // namespace

ConversationList::ConversationList(OpenAttachment onOpen, QWidget* parent)
    : QScrollArea(parent)
    , onOpen(std::move(onOpen))
    , content(new QWidget)
    , noMessages(new NoMessagesNotice)
{
    setObjectName(QStringLiteral("conversation"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column is sized by place(), never by the scroll area.
    setWidgetResizable(false);
    setWidget(content);
    // Over the view rather than in the column, so the column's rows stay at its bottom.
    noMessages->setParent(viewport());
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        showRowsInView();
        emit scrolled();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (followEnd)
            jumpToEnd();
    });
    place(0);
}

MessageRow* ConversationList::makeRow(const ChatMessage* previous, const ChatMessage& message) const
{
    auto* row = new MessageRow(message, entryLook(previous, message, uid), onOpen, content);
    // Hidden until it comes near the view; hidden explicitly, so showing the column does
    // not show it.
    row->hide();
    return row;
}

void ConversationList::dropRow(MessageRow* row)
{
    visibleRows.removeOne(row);
    row->hide();
    row->deleteLater();
}

void ConversationList::setMessages(const QList<ChatMessage>& messages, const QString& forUid)
{
    if (forUid != uid) {
        uid = forUid;
        shown.clear();
        visibleRows.clear();
        for (MessageRow* row : std::as_const(rowWidgets))
            delete row;
        rowWidgets.clear();
        rowHeights.clear();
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

    for (qsizetype i = prefix; i < oldSize - suffix; ++i)
        dropRow(rowWidgets.at(i));
    QList<MessageRow*> rows = rowWidgets.mid(0, prefix);
    QList<int> heights = rowHeights.mid(0, prefix);
    rows.reserve(newSize);
    heights.reserve(newSize);
    for (qsizetype i = prefix; i < newSize - suffix; ++i) {
        rows.append(makeRow(i > 0 ? &messages.at(i - 1) : nullptr, messages.at(i)));
        heights.append(unmeasured);
    }
    rows.append(rowWidgets.mid(oldSize - suffix));
    heights.append(rowHeights.mid(oldSize - suffix));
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
            dropRow(rows.at(boundary));
            rows[boundary] = makeRow(newPrevious, messages.at(boundary));
            heights[boundary] = unmeasured;
        }
    }
    rowWidgets = rows;
    rowHeights = heights;
    shown = messages;
    noMessages->setVisible(messages.isEmpty());
    place(prefix);
}

void ConversationList::place(qsizetype first)
{
    if (placing)
        return;
    placing = true;
    const int viewWidth = viewport()->width();
    const int width = std::min(viewWidth, readingWidth);
    if (width != placedWidth) {
        placedWidth = width;
        first = 0;
        rowHeights.fill(unmeasured);
    }
    const qsizetype count = rowWidgets.size();
    first = std::clamp<qsizetype>(first, 0, count);
    rowTops.resize(count + 1);
    for (qsizetype i = first; i < count; ++i) {
        if (rowHeights.at(i) == unmeasured)
            rowHeights[i] = rowWidgets.at(i)->heightForWidth(width);
        rowTops[i + 1] = rowTops[i] + rowHeights.at(i);
    }
    const int rowsHeight = rowTops.last();
    const int height = std::max(viewport()->height(), rowsHeight + bottomMargin);
    // As under a stretch: a short conversation sits at the bottom of the view.
    rowsOrigin = height - bottomMargin - rowsHeight;
    content->resize(viewWidth, height);
    placing = false;
    showRowsInView();
}

QRect ConversationList::rowBox(qsizetype index) const
{
    return QRect((content->width() - placedWidth) / 2, rowsOrigin + rowTops[index], placedWidth,
                 rowTops[index + 1] - rowTops[index]);
}

void ConversationList::ensureRowVisible(const MessageRow* row, int margin)
{
    const qsizetype index = rowWidgets.indexOf(row);
    if (index < 0)
        return;
    const QRect box = rowBox(index);
    QScrollBar* bar = verticalScrollBar();
    if (box.top() - margin < bar->value())
        bar->setValue(box.top() - margin);
    else if (box.bottom() + 1 + margin > bar->value() + viewport()->height())
        bar->setValue(box.bottom() + 1 + margin - viewport()->height());
}

void ConversationList::showRowsInView()
{
    if (rowTops.size() != rowWidgets.size() + 1)
        return;
    const int viewTop = verticalScrollBar()->value() - rowsOrigin;
    const int top = viewTop - nearView;
    const int bottom = viewTop + viewport()->height() + nearView;
    // Rows that end below `top` and begin above `bottom`.
    const qsizetype firstRow = std::upper_bound(rowTops.cbegin() + 1, rowTops.cend(), top) - (rowTops.cbegin() + 1);
    const qsizetype endRow = std::lower_bound(rowTops.cbegin(), rowTops.cend() - 1, bottom) - rowTops.cbegin();
    QList<MessageRow*> inView = rowWidgets.mid(firstRow, std::max<qsizetype>(0, endRow - firstRow));
    const auto putInPlace = [this](qsizetype index) {
        const QRect box = rowBox(index);
        if (rowWidgets.at(index)->geometry() != box)
            rowWidgets.at(index)->setGeometry(box);
    };
    for (qsizetype i = firstRow; i < endRow; ++i)
        putInPlace(i);

    QWidget* focused = QApplication::focusWidget();
    QList<MessageRow*> keptForFocus;
    for (MessageRow* row : std::as_const(visibleRows)) {
        if (inView.contains(row))
            continue;
        // Hiding the row that holds the keyboard focus would move the focus to another
        // row, and the view with it.
        if (focused && row->isAncestorOf(focused)) {
            putInPlace(rowWidgets.indexOf(row));
            keptForFocus.append(row);
        } else
            row->hide();
    }
    for (MessageRow* row : std::as_const(inView))
        row->show();
    visibleRows = inView + keptForFocus;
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

void ConversationList::jumpToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void ConversationList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    place(0);
    noMessages->setGeometry(viewport()->rect());
}

int ConversationList::offset() const { return verticalScrollBar()->value(); }

int ConversationList::maxOffset() const { return verticalScrollBar()->maximum(); }

}  // namespace conversation
