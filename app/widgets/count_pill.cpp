#include "app/widgets/count_pill.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr int pillHeight = 20;
constexpr int sidePadding = 8;

TextStyle pillStyle() { return T::ui(11.5, 600, palette::brandDark); }

}  // namespace

CountPill::CountPill(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CountPill::sizeHint() const
{
    const int textWidth = qCeil(QFontMetricsF(pillStyle().font).horizontalAdvance(label));
    return {qMax(pillHeight, textWidth + 2 * sidePadding), pillHeight};
}

void CountPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::brandTint);
    const QRectF box(rect());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const TextStyle style = pillStyle();
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(box, Qt::AlignCenter, label);
}
