/*
 * Checks that a VideoWorkLane runs one job at a time on another thread, refuses offers while that
 * job is in flight and delivers the result on the thread that owns the lane. Semaphores hold a job
 * at a known point, so the busy state is observed without guessing at timing. Deliveries need the
 * test thread's event loop, which the QTRY macros, qWait and QSignalSpy::wait keep running. The
 * other tests cover pictures pushed into a LocalVideoTrack and the processor time slice of the
 * worker.
 */
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/video_work_lane.h"
#include "tests/cloud/identity/await_task.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace rtc;

class TestVideoWorkLane : public QObject {
    Q_OBJECT

private slots:
    void runsOffTheOwnerThreadAndDropsWhileBusy();
    void aLaneGoneWithAJobInFlightDeliversNothing();
    void pushedPicturesReachTheTrack();
    void videoWorkGivesWayToTheUiThread();
};

void TestVideoWorkLane::runsOffTheOwnerThreadAndDropsWhileBusy()
{
    VideoWorkLane lane;
    QSemaphore release;
    QThread* workedOn = nullptr;
    QList<int> results;
    QThread* deliveredOn = nullptr;
    const auto deliver = [&](int value) {
        deliveredOn = QThread::currentThread();
        results.append(value);
    };

    QVERIFY(lane.offer<int>(
        [&] {
            workedOn = QThread::currentThread();
            release.acquire();
            return 1;
        },
        deliver));
    // The job is blocked until the release below, so the lane cannot become free between these
    // checks.
    QVERIFY(lane.isBusy());
    // The previous job is still in flight: this one is dropped, not queued.
    QVERIFY(!lane.offer<int>([] { return 2; }, deliver));

    release.release();
    QTRY_COMPARE(results, QList<int>{1});
    QVERIFY(workedOn && workedOn != QThread::currentThread());
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(!lane.isBusy());

    QVERIFY(lane.offer<int>([] { return 3; }, deliver));
    // The missing 2 shows that the refused job was not run later either.
    QTRY_COMPARE(results, (QList<int>{1, 3}));
}

void TestVideoWorkLane::aLaneGoneWithAJobInFlightDeliversNothing()
{
    // Both semaphores live outside the inner block because the job still uses them after the lane
    // is destroyed.
    QSemaphore release;
    QSemaphore finished;
    bool delivered = false;
    {
        VideoWorkLane lane;
        QVERIFY(lane.offer<int>(
            [&] {
                release.acquire();
                finished.release();
                return 1;
            },
            [&](int) { delivered = true; }));
    }
    // Reached only if the lane's destructor does not wait for its job, which is still blocked at
    // this point.
    release.release();
    QVERIFY(finished.tryAcquire(1, 10'000));
    // The job signals just before it returns, so a wrong delivery would come slightly later; this
    // gives it time to arrive.
    QTest::qWait(20);
    QVERIFY(!delivered);
}

void TestVideoWorkLane::pushedPicturesReachTheTrack()
{
    auto share = makeShared(new LocalVideoTrack(TrackSource::ScreenShare, QSize(1920, 1080), 15, 2'500'000));
    QSignalSpy frames(share.get(), &VideoTrack::frameChanged);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0, 160, 0));

    QVERIFY(share->pushImage(picture));
    // Counts only a signal emitted during the wait, so the frame must arrive after pushImage has
    // returned.
    QVERIFY(frames.wait());
    const QImage frame = share->currentFrame();
    QCOMPARE(frame.pixelColor(10, 10), QColor(0, 160, 0));

    awaitTask(share->stop());
    QVERIFY(!share->pushImage(picture));
}

// Two cores shared with encoding: the UI thread must get a core soon after it wants one,
// so video work takes the processor in short slices.
void TestVideoWorkLane::videoWorkGivesWayToTheUiThread()
{
#ifndef Q_OS_LINUX
    QSKIP("Time slices are set on Linux only.");
#else
    // Asks about the calling thread (pid 0), so the same lambda measures the UI thread when called
    // here and the worker when offered to the lane.
    const auto slice = [] {
        // Field order and widths must match the kernel's sched_attr, since the call fills these 48
        // bytes directly.
        struct {
            quint32 size, policy;
            quint64 flags;
            qint32 nice;
            quint32 priority;
            quint64 runtime, deadline, period;
        } attributes{};
        attributes.size = sizeof attributes;
        return syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) == 0 ? attributes.runtime : 0;
    };
    const quint64 uiSlice = slice();
    if (uiSlice == 0)
        QSKIP("This kernel gives threads no time slices of their own.");
    VideoWorkLane lane;
    // Optional, so that a delivered 0 differs from no delivery yet.
    std::optional<quint64> workSlice;
    QVERIFY(lane.offer<quint64>(slice, [&](quint64 nanoseconds) { workSlice = nanoseconds; }));
    QTRY_VERIFY(workSlice.has_value());
    // The check above 0 matters: a failed query also yields 0 and would otherwise pass as a
    // shorter slice.
    QVERIFY2(*workSlice > 0 && *workSlice < uiSlice,
             qPrintable(QStringLiteral("video work slice %1 ns, the UI thread's %2 ns").arg(*workSlice).arg(uiSlice)));
#endif
}

QTEST_MAIN(TestVideoWorkLane)

#include "tst_video_work_lane.moc"
