#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QRectF>
#include <QVariantMap>

// Lets the main window act as a transparent overlay whose input passes through except over
// given rectangles, through the host's own channel. Every operation answers false when the
// host reports an error, does not handle the call, or is absent; only an unreadable answer
// throws (engine::MalformedReply).
class OverlayInput {
public:
    static constexpr auto channelName = "velqa.desktop/overlay_input";

    static QCoro::Task<bool> setOverlayWindow(bool enabled);
    static QCoro::Task<bool> setClickThrough(bool enabled);
    // The rectangles (screen coordinates) that still take input; replaces the previous ones.
    static QCoro::Task<bool> setInteractiveRects(QList<QRectF> rects);
    static QCoro::Task<bool> setFloatAboveFullScreen(bool enabled);

private:
    static QCoro::Task<bool> _invoke(QString method, QVariantMap arguments);
};
