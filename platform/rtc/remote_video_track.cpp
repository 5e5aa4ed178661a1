#include "platform/rtc/remote_video_track.h"

#include "platform/rtc/video_frames.h"

namespace rtc {

RemoteVideoTrack::RemoteVideoTrack(TrackSource source, QObject* parent)
    : VideoTrack(source, parent)
{
}

void RemoteVideoTrack::receiveFrame(const QByteArray& jpeg, qint64 sequence, qint64 sentAtMs)
{
    arrivals.count(jpeg.size(), lastSequence >= 0 ? sequence - lastSequence - 1 : 0, sentAtMs);
    lastSequence = std::max(lastSequence, sequence);

    decoder.offer<QImage>([jpeg] { return decodeJpegFrame(jpeg); }, [this](QImage frame) { deliverFrame(frame); });
}

ReceiverStats RemoteVideoTrack::receiverStats() const
{
    return arrivals.report();
}

void RemoteVideoTrack::reportStats(std::optional<double>)
{
    const ReceiverStats stats = receiverStats();
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->videoReceiverStats(stats);
}

}  // namespace rtc
