#include "app/screens/home/room_leave_confirm.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/plain_label.h"
#include "platform/i18n/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace room_leave {

namespace {

const QColor cardFill = QColor::fromRgb(0x1E2024);
const QColor leaveRed = QColor::fromRgb(0xE5484D);
constexpr int cardWidth = 420;
constexpr int cardPadding = 24;
constexpr int cardTextWidth = cardWidth - 2 * cardPadding;

QLabel* cardText(const QString& text, const TextStyle& style, QWidget* parent)
{
    QLabel* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    // The card's width is fixed, so the wrapped text's height is known up front; a layout
    // asked without a width would leave the last line cut.
    label->setMinimumHeight(label->heightForWidth(cardTextWidth));
    return label;
}

}  // namespace

HoverButton* textButton(const QString& text, const QColor& fill, const QColor& textColour, std::function<void()> onTap,
                        QWidget* parent)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    T::ui(14, 600, textColour).applyTo(label);
    auto* button = new HoverButton(label, parent);
    button->setColor(fill);
    button->setHoverColor(fill.alpha() == 0 ? QColor(255, 255, 255, 24) : fill.lighter(112));
    button->setRadius(20);
    button->setPadding(QMargins(18, 0, 18, 0));
    button->setFixedHeight(40);
    button->setOnTap(std::move(onTap));
    return button;
}

LeaveConfirm::LeaveConfirm(std::function<void()> onStay, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent)
{
    auto* centre = new QVBoxLayout(this);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("leaveCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#leaveCard { background: %1; border-radius: 16px; }").arg(cardFill.name()));
    card->setFixedWidth(cardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(cardPadding, 22, cardPadding, 20);
    column->setSpacing(8);
    column->addWidget(cardText(i18n::tr(QStringLiteral("room.leaveTitle")), T::ui(18, 600, palette::white), card));
    column->addWidget(
        cardText(i18n::tr(QStringLiteral("room.leaveBody")), T::ui(14, 400, QColor(255, 255, 255, 170)), card));
    column->addSpacing(12);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    stay = textButton(i18n::tr(QStringLiteral("room.leaveStay")), Qt::transparent, palette::white, std::move(onStay),
                      card);
    leave = textButton(i18n::tr(QStringLiteral("room.leaveConfirm")), leaveRed, palette::white, std::move(onLeave),
                       card);
    actions->addWidget(stay);
    actions->addWidget(leave);
    column->addLayout(actions);
    centre->addStretch();
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch();
}

void LeaveConfirm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.55)));
}

void LeaveConfirm::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

}  // namespace room_leave
