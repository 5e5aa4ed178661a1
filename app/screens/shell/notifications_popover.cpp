#include "app/screens/shell/notifications_popover.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int shadow = NotificationsPopover::shadowMargin;
constexpr qreal cardRadius = 14;

}  // namespace

NotificationsPopover::NotificationsPopover(NotificationsController&, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadow + 18, shadow + 16, shadow + 18, shadow + 16);
    auto* title = new QLabel(i18n::tr(QStringLiteral("shell.notifications")));
    T::sans(16, 600).applyTo(title);
    layout->addWidget(title);
    layout->addStretch();
    // The shadow lies inside the widget, around the card.
    setFixedSize(panelWidth + 2 * shadow, 160 + 2 * shadow);
}

void NotificationsPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    painter.setPen(Qt::NoPen);
    for (int step = shadow; step > 0; step -= 2) {
        QColor soft(0x15, 0x17, 0x1A, 4);
        painter.setBrush(soft);
        painter.drawRoundedRect(card.adjusted(-step, -step + 4, step, step + 4), cardRadius + step, cardRadius + step);
    }
    painter.setPen(QPen(palette::lightBorder, 1));
    painter.setBrush(palette::white);
    painter.drawRoundedRect(card, cardRadius, cardRadius);
}
