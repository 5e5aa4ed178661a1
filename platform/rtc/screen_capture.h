#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QImage>
#include <QThread>
#include <atomic>
#include <memory>

namespace rtc {

// What a screen share shows: an area of the X11 root window (a whole screen, in device
// pixels) or one top-level window.
struct CaptureTarget {
    QRect screenArea;
    quint32 window = 0;
    // The picture's size in device pixels when the share starts.
    QSize size;
    // The screen's name (QScreen::name) for a screen; empty for a window.
    QString screenName;
};

// Takes pictures of a target at a fixed rate on a thread of its own, scales them down to
// fit `maxSize` and hands them to the owner's thread. While the owner has not taken the
// previous picture (pictureTaken), the next grab is skipped, so a busy receiver lowers the
// frame rate instead of piling pictures up. A picture that cannot be taken (the window is
// hidden) is skipped too. A window that is destroyed ends the capture for good: its id may
// soon name another program's window.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    ScreenCapture(CaptureTarget target, int frameRate, QSize maxSize, QObject* parent = nullptr);
    ~ScreenCapture() override;

    void pictureTaken();

signals:
    void pictureCaptured(const QImage& picture);
    // The captured window was destroyed; no picture follows.
    void sourceEnded();

private:
    QThread thread;
    std::shared_ptr<std::atomic<bool>> inFlight = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace rtc
