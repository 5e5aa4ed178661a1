/*
 * Builds and paints the parts of a conversation: the chat header, message rows, file badges and
 * cards, the chip for a file waiting to be sent, and the notices shown when there is nothing to
 * read. Most are small widgets that fix their size when made and paint from stored values.
 * MessageRow is the exception, since its height depends on its width: geometryFor measures the
 * whole row once per width, and the height query, the placing of children and the painting all
 * read that one result. Translated texts are fetched in the constructors, so a change of language
 * needs new widgets.
 */
#include "app/screens/shell/conversation_views.h"

#include "app/chats/chat_formatters.h"
#include "app/groups/group_colours.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/initials_avatar.h"
#include "app/widgets/plain_label.h"
#include "platform/i18n/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace conversation {

namespace {

constexpr char32_t openIcon = 0xE0B2;
constexpr char32_t removeIcon = 0xE1B2;

// Message rows.
constexpr int sidePadding = 20;
// Above its name or bubble a row with a day pill has 14 + 24 + 10 = 48 pixels; without one it has
// 12 at the start of a run and 3 inside it.
constexpr int pillTop = 14;
constexpr int pillHeight = 24;
constexpr int pillBottom = 10;
constexpr int gapFirstOfRun = 12;
constexpr int gapInRun = 3;
constexpr int avatarSize = 28;
constexpr int avatarGap = 8;
constexpr int nameHeight = 16;
constexpr int nameGap = 3;
constexpr int bubblePaddingX = 12;
constexpr int bubblePaddingY = 8;
constexpr int cardTextGap = 6;
constexpr int bubbleMaxWidth = 520;
constexpr double bubbleMaxShare = 0.75;
constexpr int cardWidth = 240;
constexpr qreal bubbleRadius = 14;
constexpr qreal bubbleTailRadius = 4;

const QString dot = QStringLiteral("·");

// One line of outside text that ends in an ellipsis when it does not fit.
class ElidedText : public QWidget {
public:
    ElidedText(QString text, const TextStyle& style) : text(std::move(text)), colour(style.color)
    {
        setFont(style.font);
        // The widget takes whatever width the layout has left, at the fixed height of one line.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text), fontMetrics().height()}; }
    // A minimum width of zero lets a layout squeeze the text below its full length; with the full
    // width here, a long name would push its neighbours out instead of being elided.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(colour);
        // The text is shortened at each paint for the width of that moment, and the stored text
        // stays whole, so widening the widget brings the hidden part back.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text, Qt::ElideRight, width()));
    }

private:
    QString text;
    QColor colour;
};

// Paints one round dot with its text in the middle. A muted dot has paler colours and a smaller
// font.
void paintDot(QPainter& painter, const QRectF& circle, const QString& text, bool muted)
{
    painter.setPen(QPen(palette::white, 2));
    painter.setBrush(muted ? palette::lightFill : palette::brandTint);
    // The pen is 2 wide and centred on the outline, so the circle shrinks by 1 on each side to
    // keep the white ring inside its box. The ring sets a dot apart from the one it overlaps.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    painter.setPen(muted ? palette::mutedText : palette::brandDark);
    painter.setFont(T::ui(muted ? 10 : 11, 700).font);
    painter.drawText(circle, Qt::AlignCenter, text);
}

// A rounded rectangle whose corner at the speaker's side, at the bottom, is less round.
QPainterPath bubblePath(const QRectF& box, bool mine)
{
    // The path runs clockwise from the top left. Each line stops where the next corner's arc
    // begins, so a changed radius must change both, or arcTo adds a joining line and the corner
    // gets a kink.
    const qreal r = bubbleRadius;
    const qreal bottomLeft = mine ? r : bubbleTailRadius;
    const qreal bottomRight = mine ? bubbleTailRadius : r;
    QPainterPath path;
    path.moveTo(box.left() + r, box.top());
    path.lineTo(box.right() - r, box.top());
    // arcTo takes the square around the corner's full circle, a start angle counted from three
    // o'clock, and a sweep where negative means clockwise: from 90 by -90 goes from the circle's
    // top to its right side.
    path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(box.right(), box.bottom() - bottomRight);
    path.arcTo(QRectF(box.right() - 2 * bottomRight, box.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight),
               0, -90);
    path.lineTo(box.left() + bottomLeft, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(box.left(), box.top() + r);
    path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    return path;
}

// The inside of an attachment card: badge, name, size and the open icon.
class CardFace : public QWidget {
public:
    // An attachment without a name shows a translated word, while the badge still gets the empty
    // name and so reads "FILE". A size of zero or less leaves the size line out rather than
    // showing a size of nothing.
    CardFace(const ChatAttachment& attachment, bool mine)
        : name(attachment.name.isEmpty() ? i18n::tr(QStringLiteral("messages.attachment")) : attachment.name)
        , size(attachment.sizeBytes > 0 ? chat_formatters::attachmentSizeLabel(attachment.sizeBytes) : QString())
        , ink(mine ? palette::white : palette::ink)
        , muted(mine ? QColor(255, 255, 255, 200) : palette::mutedText)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 10, 8);
        row->setSpacing(10);
        row->addWidget(new FileBadge(attachment.name, 36));
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        // This stretch and the one below keep the text lines in the middle of the card, whether
        // there are two or just the name.
        column->addStretch();
        column->addWidget(new ElidedText(name, T::ui(13.5, 600, ink)));
        if (!size.isEmpty())
            column->addWidget(new ElidedText(size, T::ui(12, 400, muted)));
        column->addStretch();
        row->addLayout(column, 1);
        row->addWidget(new IconGlyph(openIcon, 16, muted));
        // The face covers the button that holds it, so mouse events must pass through; otherwise
        // the face and its children would take the hover and the click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString name;
    QString size;

private:
    QColor ink;
    QColor muted;
};

}  // namespace

// Draws the rounded square with the group's letter, scaled to the box: a 40 pixel box gets a
// corner radius of 11.2 and a font size of 16.8. The painter's state is saved and restored, so a
// caller can go on painting with its own pen, brush and font.
void paintGroupAvatar(QPainter& painter, const QRectF& box, const QString& groupName, const QString& colourName)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourFor(colourName));
    const qreal radius = box.width() * 0.28;
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(palette::white);
    painter.setFont(T::ui(box.height() * 0.42, 700).font);
    painter.drawText(box, Qt::AlignCenter, groupLetter(groupName));
    painter.restore();
}

GroupAvatar::GroupAvatar(QString groupName, QString colourName, int size, QWidget* parent)
    : QWidget(parent)
    , groupName(std::move(groupName))
    , colourName(std::move(colourName))
{
    setFixedSize(size, size);
}

void GroupAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintGroupAvatar(painter, QRectF(rect()), groupName, colourName);
}

ChatHeader::ChatHeader(const GroupChat& chat, const QString& level, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    row->addWidget(new GroupAvatar(chat.groupName, chat.colour, 40));
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = new ElidedText(chat.groupName, T::ui(15.5, 600));
    name->setObjectName(QStringLiteral("chatName"));
    column->addWidget(name);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    const MemberDots dots = memberDots(chat);
    // Without a member to name there is no dots widget at all, so the context line starts at the
    // left edge with no gap before it.
    if (!dots.names.isEmpty())
        details->addWidget(new MemberDotsView(dots));
    auto* context = new ElidedText(contextLine(chat, level), T::ui(12.5, 400, palette::mutedText));
    context->setObjectName(QStringLiteral("contextLine"));
    details->addWidget(context, 1);
    column->addLayout(details);
    row->addLayout(column, 1);
}

namespace {

constexpr int dotSize = 22;
// The step is smaller than a dot, so neighbours overlap by 22 - 15 = 7 pixels, with the later dot
// on top.
constexpr int dotStep = 15;

}  // namespace

MemberDotsView::MemberDotsView(MemberDots dots, QWidget* parent) : QWidget(parent), dots(std::move(dots))
{
    setObjectName(QStringLiteral("memberDots"));
    const int count = int(shownTexts().size());
    // Three dots take 22 + 2 * 15 = 52 pixels. The lower bound of 0 keeps the width at one dot
    // when there are no texts.
    setFixedSize(dotSize + std::max(0, count - 1) * dotStep, dotSize);
}

// Both the width and the painting come from this list, so they agree on the number of dots. A name
// without an initial still adds an empty text, which keeps the positions in step with dots.names.
QStringList MemberDotsView::shownTexts() const
{
    QStringList texts;
    for (const QString& name : dots.names)
        texts.append(initialOf(name));
    if (dots.more > 0)
        texts.append(QStringLiteral("+%1").arg(dots.more));
    return texts;
}

void MemberDotsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QStringList texts = shownTexts();
    for (int i = 0; i < texts.size(); ++i) {
        // The "+n" text is added after the names, so an index past them can be nothing else.
        const bool muted = i >= dots.names.size();
        paintDot(painter, QRectF(i * dotStep, 0, dotSize, dotSize), texts.at(i), muted);
    }
}

// fill is looked up from the member badge, so badge must be declared before fill in the class:
// members are initialised in declaration order, not in the order written here.
FileBadge::FileBadge(const QString& fileName, int size, QWidget* parent)
    : QWidget(parent)
    , badge(_extOf(fileName))
    , fill(_extColour(badge))
{
    setFixedSize(size, size);
}

void FileBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const qreal radius = width() * 0.22;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(palette::white);
    // A four-character badge gets a smaller font to fit the same square: at 36 pixels "PDF" is
    // drawn at 10.08 and "DOCX" at 8.64.
    QFont font = T::ui(width() * (badge.size() > 3 ? 0.24 : 0.28), 700).font;
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, badge);
}

// A button around a CardFace that opens its attachment. nameText and sizeText cast child() back to
// CardFace without a check, so the base must go on being given exactly that type.
AttachmentCard::AttachmentCard(const ChatAttachment& attachment, bool mine, OpenAttachment onOpen, QWidget* parent)
    : HoverButton(new CardFace(attachment, mine), parent)
{
    setObjectName(QStringLiteral("attachmentCard"));
    // On one's own bubble the card is a see-through white that lightens the bubble's colour behind
    // it, and has no border; on others' bubbles it is solid with a thin border.
    setColor(mine ? QColor(255, 255, 255, 40) : palette::white);
    setHoverColor(mine ? QColor(255, 255, 255, 70) : palette::lightFill);
    if (!mine)
        setBorder(palette::lightBorder);
    setRadius(10);
    setTooltipText(attachment.name);
    // The attachment is captured by value, because the tap can come long after the constructor's
    // reference has ended.
    setOnTap([attachment, onOpen = std::move(onOpen)] { onOpen(attachment); });
    setFixedHeight(cardHeight);
}

QString AttachmentCard::nameText() const { return static_cast<CardFace*>(child())->name; }

QString AttachmentCard::sizeText() const { return static_cast<CardFace*>(child())->size; }

// Where everything in a row stands, measured for one width and in the row's own coordinates. An
// empty pill or name rectangle means that part is not painted, and a null text means that the
// bubble has no text run.
struct MessageRow::Geometry {
    int width = -1;
    int height = 0;
    QRect pill;
    QRect name;
    QRect avatar;
    QRect bubble;
    QRect card;
    QPointF textOrigin;
    std::unique_ptr<QTextLayout> text;
};

MessageRow::MessageRow(const ChatMessage& message, const EntryLook& look, OpenAttachment onOpen, QWidget* parent)
    : QWidget(parent)
    , shown(message)
    , entry(look)
{
    // The run is stored in two pieces because the time needs its own format; geometryFor uses the
    // prefix's length to find where the time starts.
    const BubbleText run = bubbleText(message);
    runPrefix = run.text;
    runTime = run.time;
    if (message.attachment)
        attachmentCard = new AttachmentCard(*message.attachment, look.mine, std::move(onOpen), this);
    // Only the first message of another person's run gets an avatar; the later rows leave its
    // space empty. A sender name without a word shows "·" in place of an initial.
    if (look.firstOfRun && !look.mine) {
        avatar = new InitialsAvatar(this);
        avatar->setDiameter(avatarSize);
        avatar->setFontSize(12);
        const QString initial = initialOf(message.senderName);
        avatar->setInitials(initial.isEmpty() ? dot : initial);
        avatar->setPhotoUrl(message.senderPhotoURL);
    }
    // Its height follows its width (the text wraps), so the column asks for it at the width
    // it gives.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here, where Geometry is complete, since the pointer that owns the cached measurement
// needs the full type to delete it.
MessageRow::~MessageRow() = default;

QString MessageRow::runText() const { return runPrefix + runTime; }

// The space between the pill, or the row's top when there is none, and the name or bubble. The
// pill is checked first, because a row with one also begins a run.
int MessageRow::gapAbove() const
{
    if (!entry.dayPill.isEmpty())
        return pillBottom;
    return entry.firstOfRun ? gapFirstOfRun : gapInRun;
}

// Measures the row from top to bottom, with y as the running position, and keeps the result for
// one width only. The returned reference therefore lasts until a call with another width replaces
// it, so don't hold it across such a call. The cached text layout is also what gets painted, so
// measured and drawn lines cannot differ.
const MessageRow::Geometry& MessageRow::geometryFor(int width) const
{
    if (cached && cached->width == width)
        return *cached;
    auto geometry = std::make_unique<Geometry>();
    geometry->width = width;
    int y = 0;
    if (!entry.dayPill.isEmpty()) {
        const QFontMetrics metrics(T::ui(11.5, 600).font);
        const int pillWidth = metrics.horizontalAdvance(entry.dayPill) + 24;
        geometry->pill = QRect((width - pillWidth) / 2, pillTop, pillWidth, pillHeight);
        y = pillTop + pillHeight;
    }
    y += gapAbove();

    // Others' bubbles start at 20 + 28 + 8 = 56 whether or not this row shows an avatar, so that
    // the bubbles of one run line up.
    const int side = entry.mine ? sidePadding : sidePadding + avatarSize + avatarGap;
    const int room = std::max(60, width - side - sidePadding - (entry.mine ? 48 : 24));
    // The smallest of three limits wins. In a row 1000 wide, 75% would be 750, so the cap of 520
    // holds and leaves 496 for the content. In one's own row 320 wide, the share is 240 but the
    // room is 320 - 20 - 20 - 48 = 232, which leaves 208.
    const int bubbleWidthLimit = std::min({bubbleMaxWidth, int(width * bubbleMaxShare), room});
    // The lower bound keeps the wrapping width positive in a very narrow view, even if the bubble
    // then exceeds its limit.
    const int contentLimit = std::max(40, bubbleWidthLimit - 2 * bubblePaddingX);

    if (showsSender()) {
        geometry->name = QRect(side + 4, y, std::max(0, width - side - sidePadding), nameHeight);
        // The avatar's top is level with the bubble's top: y moves down by the same name height
        // and gap just below.
        geometry->avatar = QRect(sidePadding, y + nameHeight + nameGap, avatarSize, avatarSize);
        y += nameHeight + nameGap;
    }

    int contentWidth = 0;
    int contentHeight = 0;
    if (attachmentCard) {
        contentWidth = std::min(cardWidth, contentLimit);
        contentHeight = AttachmentCard::cardHeight;
    }
    const QString run = runText();
    if (!run.isEmpty()) {
        const TextStyle body = T::ui(14, 400);
        geometry->text = std::make_unique<QTextLayout>(run, body.font);
        QTextOption option;
        // Breaks at words where possible and inside a word where not, so a long link wraps instead
        // of running out of the bubble.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        geometry->text->setTextOption(option);
        QTextLayout::FormatRange time;
        // The range covers the time alone. For "Hi" the prefix with its two blanks is 4 long, so
        // the time's format starts at position 4.
        time.start = int(runPrefix.size());
        time.length = int(runTime.size());
        time.format.setFont(T::ui(11, 400).font);
        time.format.setForeground(entry.mine ? QColor(255, 255, 255, 190) : palette::mutedText);
        // The formats must be set before the lines are made, so that the time is measured in its
        // smaller font.
        geometry->text->setFormats({time});
        geometry->text->beginLayout();
        qreal textHeight = 0;
        qreal textWidth = 0;
        for (QTextLine line = geometry->text->createLine(); line.isValid(); line = geometry->text->createLine()) {
            // The width decides how much text the line takes, so it has to be set before the
            // line's height and natural width are read.
            line.setLineWidth(contentLimit);
            line.setPosition(QPointF(0, textHeight));
            textHeight += line.height();
            textWidth = std::max(textWidth, line.naturalTextWidth());
        }
        geometry->text->endLayout();
        // The bubble shrinks to its widest line, so a short message gets a small bubble. Rounding
        // up keeps the last fraction of a pixel from being cut off.
        contentWidth = std::max(contentWidth, int(std::ceil(textWidth)));
        if (attachmentCard)
            contentHeight += cardTextGap;
        // For now the origin is relative to the bubble's content; the bubble's corner and padding
        // are added once its x is known.
        geometry->textOrigin = QPointF(0, contentHeight);
        contentHeight += int(std::ceil(textHeight));
    }
    const int bubbleWidth = contentWidth + 2 * bubblePaddingX;
    const int bubbleX = entry.mine ? width - sidePadding - bubbleWidth : side;
    geometry->bubble = QRect(bubbleX, y, bubbleWidth, contentHeight + 2 * bubblePaddingY);
    // The card takes the full content width, so under a wide text it grows beyond its usual 240
    // pixels.
    if (attachmentCard)
        geometry->card = QRect(bubbleX + bubblePaddingX, y + bubblePaddingY, contentWidth, AttachmentCard::cardHeight);
    geometry->textOrigin += QPointF(bubbleX + bubblePaddingX, y + bubblePaddingY);
    // QRect's bottom() is the last row of pixels inside, hence the 1: a bubble at y = 3 that is 33
    // high has its bottom at 35, and the row is 36 high.
    geometry->height = geometry->bubble.bottom() + 1;
    cached = std::move(geometry);
    return *cached;
}

// Asking for a width other than the row's own replaces the cached measurement, so the next paint
// has to measure again.
int MessageRow::heightForWidth(int width) const { return geometryFor(width).height; }

QSize MessageRow::sizeHint() const
{
    // A row that has not been given a real width yet is measured at 320 at least; at a width near
    // zero the text would wrap into a very tall column.
    const int width = std::max(this->width(), 320);
    return {width, heightForWidth(width)};
}

QSize MessageRow::minimumSizeHint() const { return {0, 0}; }

// The card and avatar are child widgets, so they are placed here from the same measurement that
// paintEvent draws around. The avatar is only moved, since its size does not depend on the row's
// width.
void MessageRow::resizeEvent(QResizeEvent*)
{
    const Geometry& geometry = geometryFor(width());
    if (attachmentCard)
        attachmentCard->setGeometry(geometry.card);
    if (avatar)
        avatar->move(geometry.avatar.topLeft());
}

void MessageRow::paintEvent(QPaintEvent*)
{
    const Geometry& geometry = geometryFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!geometry.pill.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::lightFill);
        painter.drawRoundedRect(QRectF(geometry.pill), pillHeight / 2.0, pillHeight / 2.0);
        painter.setPen(palette::mutedText);
        painter.setFont(T::ui(11.5, 600).font);
        painter.drawText(geometry.pill, Qt::AlignCenter, entry.dayPill);
    }
    if (!geometry.name.isEmpty()) {
        painter.setPen(palette::mutedText);
        const QFont font = T::ui(12, 500).font;
        painter.setFont(font);
        painter.drawText(geometry.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(shown.senderName, Qt::ElideRight, geometry.name.width()));
    }
    // Insetting by half a pixel centres the 1 pixel border on whole pixels, so it is drawn sharp
    // and stays inside the bubble's rectangle.
    const QRectF bubble = QRectF(geometry.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
    if (entry.mine) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::brand);
    } else {
        painter.setPen(QPen(palette::lightBorder, 1));
        painter.setBrush(palette::pageGrey);
    }
    painter.drawPath(bubblePath(bubble, entry.mine));
    if (geometry.text) {
        // This pen colours the message text only; the time has a foreground in its own format,
        // which takes precedence.
        painter.setPen(entry.mine ? palette::white : palette::ink);
        geometry.text->draw(&painter, geometry.textOrigin);
    }
}

// A file's badge, name, size and remove button in one row. The constructor only hands onRemove to
// the button; nothing here takes the chip away, so that is left to the callback.
PendingChip::PendingChip(const QString& name, qint64 size, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pendingChip"));
    // A plain QWidget subclass does not paint a style sheet's background or border by itself;
    // without this attribute the chip's frame would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 4, 5);
    row->setSpacing(8);
    row->addWidget(new FileBadge(name, 24));
    auto* label = new ElidedText(name, T::ui(12.5, 600));
    label->setObjectName(QStringLiteral("chipName"));
    // Longer names end in an ellipsis, so that one file name cannot stretch the chip.
    label->setMaximumWidth(180);
    row->addWidget(label, 1);
    row->addWidget(plainLabel(chat_formatters::attachmentSizeLabel(size), T::ui(12, 400, palette::mutedText)));
    remove = new IconHoverButton(removeIcon, std::move(onRemove), 22, 14, palette::lightBorder,
                                 i18n::tr(QStringLiteral("messages.removeFile")));
    remove->setObjectName(QStringLiteral("removeFile"));
    row->addWidget(remove);
    // The rule selects by object name, so it must match the name set above; it also keeps the
    // border from spreading to the labels and the button inside.
    setStyleSheet(QStringLiteral("#pendingChip { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(palette::pageGrey.name(), palette::lightBorder.name()));
    // The chip can shrink below its preferred width but does not grow beyond it, so spare room in
    // its row stays outside the chip.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// A title and a body text, held in the middle of the height by the stretches above and below them.
// The body wraps, so a narrow page adds lines instead of cutting the text.
EmptyNotice::EmptyNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyNotice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);
    column->addStretch();
    auto* title = plainLabel(i18n::tr(QStringLiteral("messages.emptyTitle")), T::ui(17, 600));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* body = plainLabel(i18n::tr(QStringLiteral("messages.emptyBody")), T::ui(13.5, 400, palette::mutedText));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addStretch();
}

// A single wrapped label without stretches: it fills the widget, and its own alignment centres the
// text both ways.
NoMessagesNotice::NoMessagesNotice(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    auto* text = plainLabel(i18n::tr(QStringLiteral("messages.noMessages")), T::ui(13.5, 400, palette::mutedText));
    text->setObjectName(QStringLiteral("noMessages"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
}

}  // namespace conversation
