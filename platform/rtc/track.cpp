#include "platform/rtc/track.h"

#include "platform/rtc/track_stats.h"

namespace rtc {

Track::Track(TrackKind kind, TrackSource source, QObject* parent)
    : QObject(parent)
    , trackKind(kind)
    , trackSource(source)
{
}

QCoro::Task<void> Track::stop()
{
    if (stopped)
        co_return;
    stopped = true;
    release();
    emit stoppedChanged();
}

void Track::restart()
{
    if (!stopped)
        return;
    stopped = false;
    emit stoppedChanged();
}

QCoro::Task<void> Track::dispose()
{
    co_await stop();
}

std::unique_ptr<TrackStatsListener> Track::createStatsListener()
{
    auto listener = std::make_unique<TrackStatsListener>();
    statsListeners.append(listener.get());
    return listener;
}

QList<QPointer<TrackStatsListener>> Track::liveStatsListeners()
{
    statsListeners.removeIf([](const QPointer<TrackStatsListener>& listener) {
        return !listener || listener->isDisposed();
    });
    return statsListeners;
}

void VideoTrack::deliverFrame(const QImage& frame)
{
    if (isStopped() || frame.isNull())
        return;
    latest = frame;
    emit frameChanged(frame);
}

}  // namespace rtc
