#pragma once

#include "platform/rtc/track.h"
#include "platform/rtc/track_stats.h"

namespace rtc {

// Pictures of another participant's publication, decoded as they arrive from the room.
class RemoteVideoTrack : public VideoTrack {
    Q_OBJECT
public:
    explicit RemoteVideoTrack(TrackSource source, QObject* parent = nullptr);

    // One received frame: its encoded size, its sender's sequence number and send time
    // (ms), and the decoded picture (a null frame when it could not be decoded).
    void receiveFrame(qsizetype encodedBytes, qint64 sequence, qint64 sentAtMs, const QVideoFrame& frame);

    // Statistics so far, as a receiver report (time = platform clock now).
    ReceiverStats receiverStats() const;

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;

private:
    double bytes = 0;
    double frames = 0;
    double lost = 0;
    qint64 lastSequence = -1;
    std::optional<qint64> lastTransit;
    double jitterMs = 0;
};

}  // namespace rtc
