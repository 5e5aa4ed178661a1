#include "platform/rtc/remote_video_track.h"

#include "platform/rtc/video_frames.h"
#include "platform/system/clock.h"

namespace rtc {

RemoteVideoTrack::RemoteVideoTrack(TrackSource source, QObject* parent)
    : VideoTrack(source, parent)
{
}

void RemoteVideoTrack::receiveFrame(const QByteArray& jpeg, qint64 sequence, qint64 sentAtMs)
{
    bytes += double(jpeg.size());
    frames += 1;
    if (lastSequence >= 0 && sequence > lastSequence + 1)
        lost += double(sequence - lastSequence - 1);
    lastSequence = std::max(lastSequence, sequence);

    // Interarrival jitter as in RTP receivers: a running mean of transit-time changes.
    const qint64 transit = platform::clock().now().toMSecsSinceEpoch() - sentAtMs;
    if (lastTransit)
        jitterMs += (double(qAbs(transit - *lastTransit)) - jitterMs) / 16.0;
    lastTransit = transit;

    decoder.offer<QVideoFrame>([jpeg] { return decodeJpegFrame(jpeg); },
                               [this](QVideoFrame frame) { deliverFrame(frame); });
}

ReceiverStats RemoteVideoTrack::receiverStats() const
{
    ReceiverStats stats;
    stats.timestampMs = double(platform::clock().now().toMSecsSinceEpoch());
    stats.bytesReceived = bytes;
    stats.packetsReceived = frames;
    stats.packetsLost = lost;
    stats.jitterSeconds = jitterMs / 1000.0;
    return stats;
}

void RemoteVideoTrack::reportStats(std::optional<double>)
{
    const ReceiverStats stats = receiverStats();
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->videoReceiverStats(stats);
}

}  // namespace rtc
