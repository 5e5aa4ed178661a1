#include "app/screens/home/room_chat_panel.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/icon_hover_button.h"
#include "platform/i18n/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace room_chat {

namespace {

constexpr char32_t closeGlyph = 0xE1B2;
constexpr char32_t sendGlyph = 0xE152;
const QColor panelFill = QColor::fromRgb(0x1B1D21);
const QColor fieldFill = QColor::fromRgb(0x26292E);
const QColor dimWhite = QColor(255, 255, 255, 130);
const QColor textWhite = QColor(255, 255, 255, 230);

// The sender on the left, cut to fit, and the time on the right.
class LineHeader : public QWidget {
public:
    LineHeader(QString sender, QString time, QWidget* parent)
        : QWidget(parent), sender(std::move(sender)), time(std::move(time))
    {
        setFixedHeight(18);
    }

    QString senderText() const { return sender; }
    QString timeText() const { return time; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFont timeFont = T::ui(11, 400).font;
        const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
        painter.setFont(timeFont);
        painter.setPen(dimWhite);
        painter.drawText(QRect(width() - timeWidth, 0, timeWidth, height()), Qt::AlignVCenter | Qt::AlignRight, time);
        const QFont senderFont = T::ui(12, 600).font;
        const QRect senderBox(0, 0, std::max(0, width() - timeWidth - 8), height());
        painter.setFont(senderFont);
        painter.setPen(textWhite);
        painter.drawText(senderBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(senderFont).elidedText(sender, Qt::ElideRight, senderBox.width()));
    }

private:
    QString sender;
    QString time;
};

}  // namespace

QString lineTime(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

ChatPanel::ChatPanel(std::function<void()> onSend, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 12, 14, 14);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(i18n::tr(QStringLiteral("room.chat")), this);
    T::ui(15, 600, palette::white).applyTo(title);
    header->addWidget(title, 1);
    close = new IconHoverButton(closeGlyph, std::move(onClose), 30, 17, QColor(255, 255, 255, 30),
                                i18n::tr(QStringLiteral("room.chatClose")), this);
    header->addWidget(close);
    outer->addLayout(header);

    empty = new QLabel(i18n::tr(QStringLiteral("room.chatEmpty")), this);
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    T::ui(13, 400, dimWhite).applyTo(empty);
    outer->addWidget(empty, 1);

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* listBody = new QWidget;
    column = new QVBoxLayout(listBody);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(12);
    column->addStretch();
    scroll->setWidget(listBody);
    outer->addWidget(scroll, 1);

    auto* composerRow = new QHBoxLayout;
    composerRow->setSpacing(8);
    input = new QLineEdit(this);
    input->setPlaceholderText(i18n::tr(QStringLiteral("room.chatPlaceholder")));
    input->setFixedHeight(38);
    T::ui(13, 400, palette::white).applyTo(input);
    input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 10px;"
                                        " padding: 0 10px; selection-background-color: %2; }")
                             .arg(fieldFill.name(), palette::brand.name()));
    QPalette hints = input->palette();
    hints.setColor(QPalette::PlaceholderText, dimWhite);
    input->setPalette(hints);
    connect(input, &QLineEdit::returnPressed, this, [this, onSend] { onSend(); });
    composerRow->addWidget(input, 1);

    auto* sendIcon = new IconGlyph(sendGlyph, 17, palette::white);
    sendIcon->setBoxSize(38);
    send = new HoverButton(sendIcon, this);
    send->setColor(palette::brand);
    send->setHoverColor(palette::brand.lighter(115));
    send->setRadius(10);
    send->setFixedSize(38, 38);
    send->setOnTap(std::move(onSend));
    composerRow->addWidget(send);
    outer->addLayout(composerRow);

    setLines({});
}

void ChatPanel::setLines(const QList<RoomChatLine>& lines)
{
    // Lines mostly just arrive at the end: keep the items there are when they still match.
    const bool extends = lines.size() >= shownLines.size()
                         && std::equal(shownLines.cbegin(), shownLines.cend(), lines.cbegin());
    if (!extends) {
        qDeleteAll(shownItems);
        shownItems.clear();
        shownLines.clear();
    }
    for (qsizetype i = shownLines.size(); i < lines.size(); ++i) {
        QWidget* item = itemFor(lines[i]);
        column->insertWidget(column->count() - 1, item);
        shownItems.append(item);
    }
    shownLines = lines;
    empty->setVisible(lines.isEmpty());
    scroll->setVisible(!lines.isEmpty());
}

void ChatPanel::scrollToEnd()
{
    scroll->widget()->adjustSize();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

void ChatPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelFill);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

QWidget* ChatPanel::itemFor(const RoomChatLine& line)
{
    auto* item = new QWidget;
    auto* lines = new QVBoxLayout(item);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    const QString sender = line.mine ? i18n::tr(QStringLiteral("room.you")) : line.senderName;
    lines->addWidget(new LineHeader(sender, lineTime(line.at), item));
    auto* text = new QLabel(line.text, item);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    T::ui(13, 400, textWhite).applyTo(text);
    lines->addWidget(text);
    return item;
}

}  // namespace room_chat
