#include "platform/rtc/screen_capture.h"

#include "platform/rtc/short_time_slices.h"
#include "platform/rtc/x11_desktop.h"

#include <QPointer>
#include <QTimer>

namespace rtc {

namespace {

// Lives on the capture thread: its timer, its own X11 connection and its grabs never
// touch the toolkit's thread.
class Grabber : public QObject {
public:
    Grabber(CaptureTarget target, int frameRate, QSize maxSize, std::shared_ptr<std::atomic<bool>> inFlight,
            ScreenCapture* owner)
        : target(target), maxSize(maxSize), inFlight(std::move(inFlight)), owner(owner), timer(this)
    {
        timer.setInterval(1000 / qBound(1, frameRate, 60));
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { grabOnce(); });
    }

    void start()
    {
        useShortTimeSlices();
        connection = x11::Connection::open();
        if (connection && target.window && !connection->watchWindow(target.window)) {
            end();
            return;
        }
        timer.start();
        grabOnce();
    }

private:
    void grabOnce()
    {
        if (!connection || inFlight->load())
            return;
        std::optional<QImage> picture =
            target.window ? connection->grabWindow(target.window) : connection->grabScreenArea(target.screenArea);
        // Checked after the grab's reply: a window destroyed before the grab is known by
        // now, and what the grab took under its id is not used.
        if (target.window && connection->windowDestroyed(target.window)) {
            end();
            return;
        }
        if (!picture || picture->isNull())
            return;
        if (picture->width() > maxSize.width() || picture->height() > maxSize.height())
            *picture = picture->scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        inFlight->store(true);
        // Queued to the owner's thread; dropped by Qt when the owner is gone by then.
        QMetaObject::invokeMethod(owner, [owner = owner, shot = *picture] { Q_EMIT owner->pictureCaptured(shot); },
                                  Qt::QueuedConnection);
    }

    void end()
    {
        timer.stop();
        connection.reset();
        QMetaObject::invokeMethod(owner, [owner = owner] { Q_EMIT owner->sourceEnded(); }, Qt::QueuedConnection);
    }

    CaptureTarget target;
    QSize maxSize;
    std::shared_ptr<std::atomic<bool>> inFlight;
    ScreenCapture* owner;
    QTimer timer;
    std::unique_ptr<x11::Connection> connection;
};

}  // namespace

ScreenCapture::ScreenCapture(CaptureTarget target, int frameRate, QSize maxSize, QObject* parent) : QObject(parent)
{
    auto* grabber = new Grabber(target, frameRate, maxSize, inFlight, this);
    grabber->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, grabber, [grabber] { grabber->start(); });
    QObject::connect(&thread, &QThread::finished, grabber, [grabber] { delete grabber; });
    thread.setObjectName(QStringLiteral("screen capture"));
    thread.start();
}

ScreenCapture::~ScreenCapture()
{
    thread.quit();
    thread.wait();
}

void ScreenCapture::pictureTaken()
{
    inFlight->store(false);
}

}  // namespace rtc
