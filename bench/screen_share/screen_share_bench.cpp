/*
 * Measures what sharing an X11 screen costs the UI thread, and how many pictures per second reach
 * a receiver. A full-screen animated widget is timed alone first; then two participants join one
 * room from this process, one publishes the screen, the other receives it, and the same timing is
 * repeated. The idle figure must be taken before the rooms are joined, or it would include their
 * work. A platform other than xcb, or a track that never arrives, ends the run with 1.
 */
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/remote_video_track.h"
#include "bench/quick_mode.h"
#include "bench/event_loop_stalls.h"
#include "tests/rtc/room_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

const int warmUpMs = bench::fullOrQuick(2000, 200);
const int measureMs = bench::fullOrQuick(10000, 500);

// Something on the screen that changes every frame, so each picture costs what a real
// one does to encode.
class MovingPicture : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The phase follows the clock, not the number of paints: 160 ms after the start it is 10,
        // however many frames were drawn.
        const int phase = int(clock.elapsed() / 16);
        // Integer division makes band heights uneven, so each is drawn one pixel taller: at height
        // 820 a band is 34 high, yet band 5 starts at 170 and band 6 at 205.
        for (int band = 0; band < 24; ++band)
            painter.fillRect(QRect(0, band * height() / 24, width(), height() / 24 + 1),
                             QColor::fromHsv((band * 15 + phase) % 360, 160, 230));
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Inter"), 48));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(phase));
        // Queues the next paint through the event loop, so the picture keeps moving only while
        // events are processed.
        update();
    }

private:
    QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
};

// Handles events while it waits, since the condition may depend on them. The last check lets a
// condition met during the final pass count despite the timeout.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_screen_share captures an X11 screen: run it under xvfb-run.\n");
        return 1;
    }
    MovingPicture picture;
    picture.showFullScreen();
    bench::runFor(500);
    const bench::Stall baseline = bench::busiestFrame(measureMs / 2);

    RoomFixture fixture;
    rtc::RoomPtr tutor = fixture.join(QStringLiteral("tutor"), QStringLiteral("share"));
    rtc::RoomPtr student = fixture.join(QStringLiteral("student"), QStringLiteral("share"));
    rtc::ScreenShareCaptureOptions options;
    options.sourceId = QStringLiteral("screen:0");
    const rtc::LocalVideoTrackPtr share = awaitTask(rtc::LocalVideoTrack::createScreenShareTrack(options));
    awaitTask(tutor->localParticipant()->publishVideoTrack(share));

    std::shared_ptr<rtc::RemoteVideoTrack> received;
    waitUntil([&] {
        for (const rtc::RemoteParticipantPtr& remote : student->remoteParticipants()) {
            for (const rtc::TrackPublicationPtr& publication : remote->trackPublications()) {
                // The cast gives null for an empty publication or another kind of track, so those
                // are passed over.
                if (auto track = std::dynamic_pointer_cast<rtc::RemoteVideoTrack>(publication->track()))
                    received = track;
            }
        }
        return received != nullptr;
    });
    if (!received) {
        std::fprintf(stderr, "the receiver never got the share\n");
        return 1;
    }
    qint64 frames = 0;
    // The received track outlives this measure and may still deliver a picture while the
    // rooms close: the counting ends with it.
    QObject counting;
    // `counting` is declared after `frames`, so it is destroyed first and takes the connection
    // with it before the counter goes.
    QObject::connect(received.get(), &rtc::VideoTrack::frameChanged, &counting, [&frames] { ++frames; });
    bench::runFor(warmUpMs);
    // Drops the warm-up's pictures, so that 300 counted over 10000 ms print as 30.0 frames/s.
    frames = 0;
    const QSize size = received->frameSize();
    const bench::Stall sharing = bench::busiestFrame(measureMs);
    std::printf("screen share %dx%d at %d fps through the hub: %.1f frames/s delivered to a receiver\n",
                size.width(), size.height(), share->frameRate(), double(frames) * 1000 / measureMs);
    // Idle, the UI thread repaints the moving picture alone: that is the floor sharing
    // starts from, on this thread and through this X server.
    std::printf("UI thread's busiest frame: %.1f ms while sharing (%.1f ms of it running) / %.1f ms idle = %.2fx"
                " (goal under 16 ms); 99th percentile %.2f ms / %.2f ms = %.2fx\n",
                sharing.wallMs, sharing.ownMs, baseline.wallMs, baseline.wallMs > 0 ? sharing.wallMs / baseline.wallMs : 0.0,
                sharing.percentile99Ms, baseline.percentile99Ms,
                baseline.percentile99Ms > 0 ? sharing.percentile99Ms / baseline.percentile99Ms : 0.0);
    // Waits for the capture to stop while the rooms and the application still exist; the locals
    // are destroyed only after the return.
    awaitTask(share->stop());
    return 0;
}
