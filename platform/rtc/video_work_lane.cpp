#include "platform/rtc/video_work_lane.h"

#include "platform/rtc/short_time_slices.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <vector>

namespace rtc {

namespace {

// A few threads shared by every lane: video work is bursty and short, and a thread per
// track would idle most of the time.
class CodecThreads {
public:
    QThread* next()
    {
        const QMutexLocker lock(&mutex);
        if (threads.empty()) {
            const int count = qBound(2, QThread::idealThreadCount() / 2, 4);
            for (int i = 0; i < count; ++i) {
                auto* thread = new QThread;
                thread->setObjectName(QStringLiteral("video codec %1").arg(i + 1));
                // Emitted on the new thread, before it runs any work.
                QObject::connect(thread, &QThread::started, [] { useShortTimeSlices(); });
                thread->start();
                threads.push_back(thread);
            }
            // The threads end with the application object, before static destruction,
            // where a running QThread would abort the process.
            qAddPostRoutine([] { codecThreads().stopAll(); });
        }
        return threads[turn++ % threads.size()];
    }

    static CodecThreads& codecThreads()
    {
        static CodecThreads shared;
        return shared;
    }

private:
    void stopAll()
    {
        const QMutexLocker lock(&mutex);
        for (QThread* thread : threads) {
            thread->quit();
            thread->wait();
            delete thread;
        }
        threads.clear();
    }

    QMutex mutex;
    std::vector<QThread*> threads;
    std::size_t turn = 0;
};

// Lives on a codec thread; its signal reaches the lane through a queued connection,
// which Qt drops when the lane is destroyed first.
class LaneWorker : public QObject {
    Q_OBJECT
public:
    void run(const std::function<void()>& work)
    {
        try {
            work();
        } catch (...) {
            qWarning("A video frame could not be processed.");
        }
        emit finished();
    }

signals:
    void finished();
};

}  // namespace

VideoWorkLane::VideoWorkLane(QObject* parent)
    : QObject(parent)
    , worker(new LaneWorker)
{
    worker->moveToThread(CodecThreads::codecThreads().next());
    QObject::connect(static_cast<LaneWorker*>(worker), &LaneWorker::finished, this, &VideoWorkLane::finish,
                     Qt::QueuedConnection);
}

VideoWorkLane::~VideoWorkLane()
{
    // A job still running finishes first: the worker is deleted by its own thread.
    worker->deleteLater();
}

void VideoWorkLane::start(std::function<void()> work, std::function<void()> done)
{
    inFlight = true;
    whenDone = std::move(done);
    auto* laneWorker = static_cast<LaneWorker*>(worker);
    QMetaObject::invokeMethod(
        laneWorker, [laneWorker, work = std::move(work)] { laneWorker->run(work); }, Qt::QueuedConnection);
}

void VideoWorkLane::finish()
{
    inFlight = false;
    const std::function<void()> done = std::exchange(whenDone, {});
    done();
}

}  // namespace rtc

#include "video_work_lane.moc"
