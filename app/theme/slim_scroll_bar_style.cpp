#include "app/theme/slim_scroll_bar_style.h"

#include "app/theme/palette.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace {

// The track: the bar less its ends' margins, along the bar's direction.
QRect trackOf(const QStyleOptionSlider& bar)
{
    if (bar.orientation == Qt::Vertical)
        return bar.rect.adjusted(0, SlimScrollBarStyle::endMargin, 0, -SlimScrollBarStyle::endMargin);
    return bar.rect.adjusted(SlimScrollBarStyle::endMargin, 0, -SlimScrollBarStyle::endMargin, 0);
}

// The handle's start and length along the track.
std::pair<int, int> handleSpan(const QStyleOptionSlider& bar, int trackLength)
{
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int length = trackLength;
    if (range > 0) {
        const qint64 whole = range + bar.pageStep;
        length = int(qint64(trackLength) * bar.pageStep / qMax<qint64>(1, whole));
        length = qBound(qMin(SlimScrollBarStyle::minimumHandle, trackLength), length, trackLength);
    }
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      trackLength - length, bar.upsideDown);
    return {start, length};
}

}  // namespace

SlimScrollBarStyle::SlimScrollBarStyle(QStyle* base)
    : QProxyStyle(base)
{
}

int SlimScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumHandle;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect SlimScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                         const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect track = trackOf(*bar);
    const bool vertical = bar->orientation == Qt::Vertical;
    const int trackStart = vertical ? track.top() : track.left();
    const int trackLength = vertical ? track.height() : track.width();
    const auto [start, length] = handleSpan(*bar, trackLength);
    // A stretch of the track from `from` to `to`, counted from the track's start.
    const auto along = [&](int from, int to) {
        return vertical ? QRect(track.left(), trackStart + from, track.width(), to - from)
                        : QRect(trackStart + from, track.top(), to - from, track.height());
    };
    switch (part) {
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSlider:
        return along(start, start + length);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + length, trackLength);
    default:  // no arrow buttons, no first/last controls
        return {};
    }
}

void SlimScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum == bar->minimum)
        return;  // nothing to scroll: an empty track, as the bar is transparent
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    const QRect handle = bar->orientation == Qt::Vertical ? slider.adjusted(sideMargin, 0, -sideMargin, 0)
                                                          : slider.adjusted(0, sideMargin, 0, -sideMargin);
    const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
    // Ink on the light pages; white on the dark lesson screens, where ink would not show.
    const bool onDark = bar->palette.color(QPalette::Window).lightness() < 128;
    QColor fill = onDark ? palette::white : palette::ink;
    fill.setAlpha(hovered ? hoveredAlpha : restingAlpha);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(handle), handleRadius, handleRadius);
    painter->restore();
}
