#include "app/screens/shell/calendar_grid_card.h"

#include "app/screens/shell/calendar_month_grid.h"
#include "app/screens/shell/calendar_week_grid.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace calendar_grids;

namespace {

constexpr qreal cardRadius = 16;
constexpr int cardPadding = 18;

}  // namespace

// The groups of the shown days: a small square in each group's colour and its name. In a
// narrow card the names are cut, and the last entries left out, before the legend would
// reach under the title.
class CalendarLegend : public QWidget {
public:
    explicit CalendarLegend(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setEntries(QList<CalendarLegendEntry> value)
    {
        entries = std::move(value);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override { return QSize(qCeil(totalWidth(naturalNameWidths())), 20); }
    QSize minimumSizeHint() const override { return QSize(0, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(style().font);
        const QFontMetricsF metrics(style().font);
        const QList<qreal> nameWidths = legendNameWidths(naturalNameWidths(), width());
        // Right-aligned, so the last entry ends at the card's edge.
        qreal x = width() - totalWidth(nameWidths);
        for (qsizetype i = 0; i < nameWidths.size(); ++i) {
            const CalendarLegendEntry& entry = entries[i];
            painter.setPen(Qt::NoPen);
            painter.setBrush(entry.color);
            painter.drawRoundedRect(QRectF(x, (height() - legendSwatch) / 2, legendSwatch, legendSwatch), 3, 3);
            x += legendSwatch + legendSwatchGap;
            painter.setPen(style().color);
            painter.drawText(QRectF(x, 0, nameWidths[i], height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             metrics.elidedText(entry.name, Qt::ElideRight, nameWidths[i]));
            x += nameWidths[i] + legendEntryGap;
        }
    }

private:
    static const TextStyle& style()
    {
        static const TextStyle legendStyle = T::ui(12, 500, palette::secondaryText);
        return legendStyle;
    }

    QList<qreal> naturalNameWidths() const
    {
        const QFontMetricsF metrics(style().font);
        QList<qreal> widths;
        for (const CalendarLegendEntry& entry : entries)
            widths.append(qCeil(metrics.horizontalAdvance(entry.name)));
        return widths;
    }

    static qreal totalWidth(const QList<qreal>& nameWidths)
    {
        qreal total = 0;
        for (const qreal name : nameWidths)
            total += (total > 0 ? legendEntryGap : 0) + legendSwatch + legendSwatchGap + qMin(name, legendMaxName);
        return total;
    }

    QList<CalendarLegendEntry> entries;
};

CalendarGridCard::CalendarGridCard(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding - 2, cardPadding, cardPadding - 4);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    T::display(600, 18).applyTo(titleLabel);
    legendView = new CalendarLegend(this);
    header->addWidget(titleLabel);
    header->addStretch(1);
    header->addWidget(legendView, 0, Qt::AlignVCenter);
    column->addLayout(header);

    grids = new QStackedLayout;
    month = new CalendarMonthGrid(this);
    week = new CalendarWeekGrid(this);
    grids->addWidget(month);
    grids->addWidget(week);
    column->addLayout(grids, 1);
}

void CalendarGridCard::setContent(const QString& title, const QList<CalendarLegendEntry>& legend, bool monthView,
                                  CalendarGridContent content)
{
    titleLabel->setText(title);
    legendView->setEntries(legend);
    if (monthView) {
        month->setContent(std::move(content));
        grids->setCurrentWidget(month);
    } else {
        week->setContent(std::move(content));
        grids->setCurrentWidget(week);
    }
}

QString CalendarGridCard::title() const
{
    return titleLabel->text();
}

bool CalendarGridCard::showsMonth() const
{
    return grids->currentWidget() == month;
}

void CalendarGridCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::lightBorder, 1));
    painter.setBrush(palette::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
}
