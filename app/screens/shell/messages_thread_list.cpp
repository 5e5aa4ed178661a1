/*
 * Shows the chats as a scrolling column of rows and turns a tap on a row into chatTapped with that
 * chat's id. ThreadList::setRows discards the old rows and builds new ones from plain values, so a
 * change to a chat shows only after another call. Each ThreadRow is a HoverButton around a face
 * that paints its own copy of the values at fixed positions. The rows live both in the column's
 * layout and in threadRows, and setRows keeps the two in step.
 */
#include "app/screens/shell/messages_thread_list.h"

#include "app/screens/shell/conversation_views.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace conversation {

namespace {

// The face paints at fixed offsets within these 96 px: name and time from 14 to 34, preview from
// 36 to 72, context from 74 to 90. Changing the height or the preview's line count means changing
// paintEvent too.
constexpr int rowHeight = 96;
constexpr int avatarSize = 40;
constexpr int previewLines = 2;
constexpr int unreadDotSize = 8;

// At most `lines` lines of the text in `box`, the last one ending in an ellipsis when
// the text goes on.
void drawWrapped(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int shown = 0;
    // createLine runs before the count is checked, so a text that goes on leaves one line too many
    // in the layout; the `i < lines` bound below keeps it from being drawn.
    for (QTextLine line = layout.createLine(); line.isValid() && shown < lines; line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++shown;
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (int i = 0; i < layout.lineCount() && i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        // The last drawn line takes all the remaining text, not just its own stretch, which gives
        // elidedText something to cut. With two lines allowed and text enough for five, the second
        // holds everything from its start on and ends in an ellipsis.
        const bool last = i == lines - 1 || i == layout.lineCount() - 1;
        // Line breaks in the message are drawn as blanks, so the preview keeps its shape.
        QString part = text.mid(line.textStart(), last ? -1 : line.textLength());
        part.replace(u'\n', u' ');
        if (last)
            part = metrics.elidedText(part, Qt::ElideRight, box.width());
        painter.drawText(QPointF(box.left(), box.top() + line.y() + metrics.ascent()), part);
    }
}

class ThreadRowFace : public QWidget {
public:
    explicit ThreadRowFace(const ThreadRowValues& values) : values(values)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(rowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int left = 14;
        paintGroupAvatar(painter, QRectF(left, 14, avatarSize, avatarSize), values.groupName, values.colour);
        const int textLeft = left + avatarSize + 12;
        const int right = width() - 14;

        const QFont timeFont = T::ui(11.5, 400).font;
        const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(values.time);
        painter.setFont(timeFont);
        painter.setPen(palette::mutedText);
        painter.drawText(QRect(right - timeWidth, 14, timeWidth, 20), Qt::AlignRight | Qt::AlignVCenter, values.time);

        const QFont nameFont = T::ui(14, 600).font;
        painter.setFont(nameFont);
        painter.setPen(palette::ink);
        // The name gets what the time leaves: in a row 264 px wide with a 40 px time, 250 - 40 - 8
        // - 66 = 136 px. The floor at 0 prevents a negative width.
        const QRect name(textLeft, 14, std::max(0, right - timeWidth - 8 - textLeft), 20);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(nameFont).elidedText(values.groupName, Qt::ElideRight, name.width()));

        if (!values.preview.isEmpty()) {
            painter.setPen(values.unread ? palette::secondaryText : palette::mutedText);
            drawWrapped(painter, QRectF(textLeft, 36, right - textLeft, 36), values.preview, T::ui(12.5, 400).font,
                        previewLines);
        }

        const QFont contextFont = T::ui(11.5, 400).font;
        painter.setFont(contextFont);
        painter.setPen(palette::hint);
        const int dotRoom = values.unread ? unreadDotSize + 8 : 0;
        const QRect context(textLeft, rowHeight - 22, std::max(0, right - textLeft - dotRoom), 16);
        painter.drawText(context, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(contextFont).elidedText(values.context, Qt::ElideRight, context.width()));
        if (values.unread) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::brand);
            // QRect::center rounds down, to 81 for the span from 74 to 90, so the added 1 puts the
            // dot's middle at 82.
            painter.drawEllipse(QRectF(right - unreadDotSize, context.center().y() - unreadDotSize / 2.0 + 1,
                                       unreadDotSize, unreadDotSize));
        }
    }

private:
    ThreadRowValues values;
};

}  // namespace

ThreadRow::ThreadRow(const ThreadRowValues& values, std::function<void()> onTap, QWidget* parent)
    : HoverButton(new ThreadRowFace(values), parent)
    , shown(values)
{
    setObjectName(QStringLiteral("thread.") + values.chatId);
    setColor(values.selected ? palette::brandTint : palette::white);
    setHoverColor(values.selected ? palette::brandTint : palette::pageGrey);
    setRadius(10);
    setOnTap(std::move(onTap));
}

int ThreadList::widthFor(int rowWidth)
{
    // Whole-number 36 percent, held between the two limits: 500 gives 180 and so 200, 600 gives
    // 216, and from 778 up the result stays at 280.
    return qBound(narrowestWidth, rowWidth * 36 / 100, columnWidth);
}

ThreadList::ThreadList(QWidget* parent) : QScrollArea(parent), column(new QWidget)
{
    setObjectName(QStringLiteral("threadList"));
    setFixedWidth(columnWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    // The closing stretch takes the spare height, so a few rows sit at the top; setRows inserts in
    // front of it.
    layout->addStretch();
    column->setAutoFillBackground(false);
    setWidget(column);
    viewport()->setAutoFillBackground(false);
}

ThreadRow* ThreadList::rowFor(const QString& chatId) const
{
    for (ThreadRow* row : threadRows) {
        if (row->values().chatId == chatId)
            return row;
    }
    return nullptr;
}

void ThreadList::setRows(const QList<ThreadRowValues>& values)
{
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    QString focused;
    // Old rows go without leaving their parent first: taking a widget out of the window walks
    // the window's whole focus chain, which a long conversation beside the list makes long.
    for (ThreadRow* row : std::as_const(threadRows)) {
        // Asked before hide(), because hiding a focused widget takes its focus away.
        if (row->hasFocus())
            focused = row->values().chatId;
        layout->removeWidget(row);
        row->hide();
        // The old row stays a child of the column until the event loop deletes it; without its
        // name, a search by object name finds only the new one.
        row->setObjectName(QString());
        row->deleteLater();
    }
    threadRows.clear();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString id = values.at(i).chatId;
        auto* row = new ThreadRow(values.at(i), [this, id] { emit chatTapped(id); }, column);
        layout->insertWidget(int(i), row);
        threadRows.append(row);
        if (id == focused)
            row->setFocus();
    }
}

}  // namespace conversation
