#pragma once

#include <QProxyStyle>

// Fusion with slim scroll bars, as a modern desktop program draws them: a transparent track,
// a rounded translucent handle (ink, or white over a dark window colour) that grows stronger
// under the pointer, and no arrow buttons. Fusion's own look out of place inside the cards
// and sheets.
//
// Drawn by a style rather than an application style sheet on purpose: under an application
// style sheet every widget is polished by the style sheet style, which puts a font or palette
// given after a widget was first shown back to its first one whenever the widget is polished
// again (a new parent, a style sheet set on a container).
class SlimScrollBarStyle : public QProxyStyle {
public:
    static constexpr int extent = 10;        // the bar's thickness
    static constexpr int endMargin = 2;      // between the track and the bar's ends
    static constexpr int sideMargin = 2;     // between the handle and the bar's sides
    static constexpr int minimumHandle = 32;
    static constexpr qreal handleRadius = 3;
    static constexpr int restingAlpha = 56;
    static constexpr int hoveredAlpha = 100;

    explicit SlimScrollBarStyle(QStyle* base);

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
