#include "platform/rtc/track_stats.h"

#include "platform/system/clock.h"

namespace rtc {

void ArrivalStats::count(qsizetype size, qint64 missedBefore, qint64 sentAtMs)
{
    bytes += double(size);
    packets += 1;
    lost += double(qMax<qint64>(0, missedBefore));
    // Interarrival jitter as in RTP receivers: a running mean of transit-time changes.
    const qint64 transit = platform::clock().now().toMSecsSinceEpoch() - sentAtMs;
    if (lastTransit)
        jitterMs += (double(qAbs(transit - *lastTransit)) - jitterMs) / 16.0;
    lastTransit = transit;
}

ReceiverStats ArrivalStats::report() const
{
    ReceiverStats stats;
    stats.timestampMs = double(platform::clock().now().toMSecsSinceEpoch());
    stats.bytesReceived = bytes;
    stats.packetsReceived = packets;
    stats.packetsLost = lost;
    stats.jitterSeconds = jitterMs / 1000.0;
    return stats;
}

void TrackStatsListener::dispose()
{
    disposed = true;
    // Reports already queued for this listener must not reach anyone.
    disconnect();
    blockSignals(true);
}

}  // namespace rtc
