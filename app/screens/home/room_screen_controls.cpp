#include "app/screens/home/room_screen_controls.h"

#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"

#include <QPainter>

namespace room_controls {

namespace {

const QColor iconDark = QColor::fromRgb(0x1B1D21);
const QColor barRed = QColor::fromRgb(0xE5484D);
const QColor leaveRed = QColor::fromRgb(0xE5484D);
constexpr int controlDiameter = 50;

QFont labelFont()
{
    return T::ui(11, 500).font;
}

QString leaveText()
{
    return i18n::tr(QStringLiteral("room.leave"));
}

}  // namespace

RoundBtn::RoundBtn(QWidget* parent)
    : Tappable(parent)
{
    setFixedSize(sizeHint());
}

void RoundBtn::set(char32_t icon, const QString& tooltip, std::optional<QColor> litColour, int count)
{
    setToolTip(tooltip);
    // The room sets every control on every event; only a change is drawn again.
    if (glyph == icon && lit == litColour && badge == count)
        return;
    glyph = icon;
    lit = litColour;
    badge = count;
    update();
}

QString RoundBtn::badgeText() const
{
    if (badge <= 0)
        return {};
    return badge >= 100 ? QStringLiteral("99+") : QString::number(badge);
}

void RoundBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 4, 40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit.value_or(palette::white));
    painter.drawEllipse(circle);
    icons::drawIcon(painter, circle, glyph, 18, iconDark);
    const QString count = badgeText();
    if (count.isEmpty())
        return;
    const QFont font = T::ui(10, 700).font;
    const qreal pillWidth = std::max<qreal>(18, QFontMetricsF(font).horizontalAdvance(count) + 10);
    const QRectF pill(width() - pillWidth, 0, pillWidth, 18);
    painter.setBrush(palette::brand);
    painter.drawRoundedRect(pill, 9, 9);
    painter.setFont(font);
    painter.setPen(palette::white);
    painter.drawText(pill, Qt::AlignCenter, count);
}

CallControl::CallControl(QWidget* parent)
    : Tappable(parent)
{
    setFixedSize(sizeHint());
}

void CallControl::set(char32_t icon, const QString& label, bool isActive)
{
    if (glyph == icon && text == label && active == isActive)
        return;
    glyph = icon;
    text = label;
    active = isActive;
    update();
}

QSize CallControl::sizeHint() const
{
    return {124, controlDiameter + 22};
}

void CallControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - controlDiameter) / 2.0, 0, controlDiameter, controlDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active ? QColor(255, 255, 255, 38) : palette::white);
    painter.drawEllipse(circle);
    icons::drawIcon(painter, circle, glyph, 20, active ? palette::white : iconDark);
    if (!active) {
        painter.save();
        painter.translate(circle.center());
        painter.rotate(45);
        painter.setBrush(barRed);
        painter.drawRoundedRect(QRectF(-1.5, -15, 3, 30), 1.5, 1.5);
        painter.restore();
    }
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 200));
    const QRectF labelBox(0, controlDiameter + 4, width(), 18);
    painter.drawText(labelBox, Qt::AlignCenter,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, labelBox.width()));
}

LeavePill::LeavePill(QWidget* parent)
    : Tappable(parent)
{
    setFixedSize(sizeHint());
}

QSize LeavePill::sizeHint() const
{
    const int textWidth = QFontMetrics(T::ui(14, 600).font).horizontalAdvance(leaveText());
    return {textWidth + 62, 44};
}

void LeavePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(leaveRed);
    const QRectF pill = rect();
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    icons::drawIcon(painter, QRectF(16, 0, 20, height()), icons::logOut, 18, palette::white);
    painter.setFont(T::ui(14, 600).font);
    painter.setPen(palette::white);
    painter.drawText(QRectF(42, 0, width() - 42 - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, leaveText());
}

}  // namespace room_controls
