#pragma once

#include "platform/rtc/room_protocol.h"
#include "platform/rtc/track.h"
#include "platform/rtc/track_stats.h"
#include "platform/rtc/video_work_lane.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <vector>

namespace rtc {

class VideoDecoder;

// Pictures of another participant's publication, decoded in order off the UI thread.
// A frame whose base frame never came (the hub dropped it for a slow link) cannot be
// decoded: it is dropped, with everything after it, until the next key frame, which the
// track asks for (keyFrameNeeded, at most once a second while it waits).
class RemoteVideoTrack : public VideoTrack {
    Q_OBJECT
public:
    explicit RemoteVideoTrack(TrackSource source, QObject* parent = nullptr);
    ~RemoteVideoTrack() override;

    // One received frame. It counts in the statistics at once and is shown once decoded;
    // frames that arrive while earlier ones are decoding wait and are decoded together,
    // the newest shown.
    void receiveFrame(const protocol::VideoPacket& frame);

    // Statistics so far, as a receiver report (time = platform clock now).
    ReceiverStats receiverStats() const;

signals:
    void keyFrameNeeded();

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;

private:
    struct Decoded {
        QImage picture;
        bool broken = false;
    };

    void lostTheStream();
    void decodeWaiting();

    VideoWorkLane lane;
    // Used on the lane's codec thread only; shared with the job that runs there.
    std::shared_ptr<VideoDecoder> decoder;
    std::vector<protocol::VideoPacket> waiting;
    // The base frame decoding follows; none while a key frame is awaited.
    std::optional<qint64> lastBase;
    QElapsedTimer sinceKeyFrameAsked;
    ArrivalStats arrivals;
    qint64 lastSequence = -1;
};

}  // namespace rtc
