/*
 * Custom-painted and composed widgets: a dark rounded card with a vertical column, a button that
 * can show a spinner beside its label, an underlined tappable text, and a row of avatar, name,
 * subtitle and optional chip. They make no decisions about the lobby; their owner pushes complete
 * values in through the setters, and each call replaces what was shown before. The button paints
 * its own label, while the link and the row delegate to child labels. The getters return what was
 * last set.
 */
#include "app/screens/home/lobby_side.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/initials_avatar.h"
#include "app/widgets/progress_spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace lobby {

SideCard::SideCard(QWidget* parent)
    : QFrame(parent)
    , column(new QVBoxLayout(this))
{
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
}

void SideCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(255, 255, 255, 13));
    painter.setBrush(QColor::fromRgb(0x141517));
    // The one-pixel outline is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside the widget and crisp along straight edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

JoinButton::JoinButton(QWidget* parent)
    : Tappable(parent)
    , spinner(new ProgressSpinner(Qt::white, 18, 2.2, this))
{
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child widget appears together with its parent unless hidden explicitly; set() decides
    // later when the spinner shows.
    spinner->hide();
}

// Busy and enabled are independent: a busy button that takes no taps keeps its full colour, and
// only one that is neither busy nor enabled is painted faded.
void JoinButton::set(const QString& label, bool isBusy, bool enabled)
{
    text = label;
    busy = isBusy;
    setReacts(enabled);
    spinner->setVisible(busy);
    // Label and fill exist only in paintEvent, so a change stays unseen until a repaint is
    // requested.
    update();
}

void JoinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette::brand;
    if (!reacts() && !busy)
        fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);

    const TextStyle style = T::ui(15, 600, Qt::white);
    painter.setFont(style.font);
    painter.setPen(style.color);
    const int textWidth = QFontMetrics(style.font).horizontalAdvance(text);
    const int spinnerSpace = busy ? spinner->width() + 10 : 0;
    // Centres spinner, gap and text as one group. At width 300 with text 80 wide and a spinner 18
    // wide, left is (300 - 80 - 28) / 2 = 96 and the text starts at 124; when not busy it starts
    // at 110.
    const int left = (width() - textWidth - spinnerSpace) / 2;
    if (busy)
        spinner->move(left, (height() - spinner->height()) / 2);
    // The spare pixel keeps the last glyph from being clipped when its advance was rounded to
    // whole pixels.
    painter.drawText(QRect(left + spinnerSpace, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

LinkText::LinkText(QWidget* parent)
    : Tappable(parent)
    , label(new QLabel(this))
{
    // Plain text makes any markup in the string appear literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    T::sans(13, 500, Qt::white, std::nullopt, 0, TextDecoration::underline).applyTo(label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
}

void LinkText::setText(const QString& text)
{
    label->setText(text);
}

QString LinkText::text() const
{
    return label->text();
}

QSize LinkText::sizeHint() const
{
    return label->sizeHint();
}

RosterRow::RosterRow(QWidget* parent)
    : QWidget(parent)
    , avatar(new InitialsAvatar(this))
    , nameLabel(new QLabel(this))
    , subtitleLabel(new QLabel(this))
    , chipLabel(new QLabel(this))
{
    avatar->setDiameter(36);
    avatar->setFontSize(13);
    avatar->setWeight(600);
    for (QLabel* label : {nameLabel, subtitleLabel, chipLabel})
        label->setTextFormat(Qt::PlainText);
    T::ui(12, 400, QColor::fromRgb(0x8E9399)).applyTo(subtitleLabel);
    chipLabel->setContentsMargins(8, 3, 8, 3);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(nameLabel);
    texts->addWidget(subtitleLabel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    row->addWidget(avatar);
    // The stretch gives the texts all spare width, which pushes the chip to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(chipLabel, 0, Qt::AlignVCenter);
}

void RosterRow::set(const RosterEntry& entry)
{
    avatar->setBackground(entry.avatarColour);
    avatar->setForeground(entry.avatarTextColour);
    avatar->setInitials(entry.avatarText);
    shownAvatarText = entry.avatarText;
    // Kept apart from the label, which holds its old text while hidden. A missing chip and an
    // empty one both read back as an empty string.
    shownChip = entry.chip.value_or(QString());
    nameLabel->setText(entry.name);
    T::ui(14, 600, entry.nameColour).applyTo(nameLabel);
    subtitleLabel->setText(entry.subtitle);
    chipLabel->setVisible(entry.chip.has_value());
    if (entry.chip) {
        chipLabel->setText(*entry.chip);
        const QColor background = entry.chipBackground;
        // The text colour goes in as #rrggbb, which drops its alpha; the background is written by
        // component to keep its own.
        chipLabel->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, %5); border-radius: 9px;")
                                     .arg(entry.chipTextColour.name())
                                     .arg(background.red())
                                     .arg(background.green())
                                     .arg(background.blue())
                                     .arg(background.alphaF()));
        // The style sheet names no font, so the one set here stays in effect.
        chipLabel->setFont(T::ui(11, 600).font);
    }
}

QString RosterRow::avatarText() const
{
    return shownAvatarText;
}

QString RosterRow::name() const
{
    return nameLabel->text();
}

QString RosterRow::subtitle() const
{
    return subtitleLabel->text();
}

QString RosterRow::chip() const
{
    return shownChip;
}

}  // namespace lobby
