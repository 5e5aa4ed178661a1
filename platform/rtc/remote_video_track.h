#pragma once

#include "platform/rtc/track.h"
#include "platform/rtc/track_stats.h"
#include "platform/rtc/video_work_lane.h"

namespace rtc {

// Pictures of another participant's publication, decoded as they arrive from the room.
class RemoteVideoTrack : public VideoTrack {
    Q_OBJECT
public:
    explicit RemoteVideoTrack(TrackSource source, QObject* parent = nullptr);

    // One received JPEG frame with its sender's sequence number and send time (ms). It
    // counts in the statistics at once and is shown once decoded off the UI thread; a frame
    // that arrives while the previous one is still decoding is counted but not shown.
    void receiveFrame(const QByteArray& jpeg, qint64 sequence, qint64 sentAtMs);

    // Statistics so far, as a receiver report (time = platform clock now).
    ReceiverStats receiverStats() const;

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;

private:
    VideoWorkLane decoder;
    ArrivalStats arrivals;
    qint64 lastSequence = -1;
};

}  // namespace rtc
