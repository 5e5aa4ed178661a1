/*
 * Turns received video packets into pictures. receiveFrame follows the chain of base frames and
 * queues what can be decoded, decodeWaiting hands the whole queue to the lane as one job, and the
 * job's callback delivers the picture and looks at the queue again. A break in the chain, found on
 * arrival or while decoding, leads to lostTheStream.
 */
#include "platform/rtc/remote_video_track.h"

#include "platform/rtc/rtc_media.h"

namespace rtc {

namespace {

// How long a track waiting for a key frame waits before it asks again.
constexpr qint64 keyFrameAskedAgainMs = 1000;

}  // namespace

RemoteVideoTrack::RemoteVideoTrack(TrackSource source, QObject* parent)
    : VideoTrack(source, parent)
    , decoder(rtcMedia().createVideoDecoder())
{
}

RemoteVideoTrack::~RemoteVideoTrack() = default;

void RemoteVideoTrack::receiveFrame(const protocol::VideoPacket& frame)
{
    arrivals.count(frame.payload.size(), lastSequence >= 0 ? frame.sequence - lastSequence - 1 : 0, frame.sentAtMs);
    lastSequence = std::max(lastSequence, frame.sequence);

    if (frame.keyFrame) {
        // Whatever waits is older than the key frame and no longer needed.
        waiting.clear();
        lastBase = frame.sequence;
    } else if (!lastBase || frame.reference != *lastBase) {
        lostTheStream();
        return;
    } else if (frame.layer == 0) {
        // With base 7, a layer 0 frame 8 that refers to 7 becomes the new base; a frame of a
        // higher layer leaves 7 in place.
        lastBase = frame.sequence;
    }
    waiting.push_back(frame);
    decodeWaiting();
}

void RemoteVideoTrack::lostTheStream()
{
    lastBase.reset();
    waiting.clear();
    // The timer is invalid until the first request, so that one goes out at once.
    if (sinceKeyFrameAsked.isValid() && sinceKeyFrameAsked.elapsed() < keyFrameAskedAgainMs)
        return;
    sinceKeyFrameAsked.start();
    emit keyFrameNeeded();
}

void RemoteVideoTrack::decodeWaiting()
{
    if (waiting.empty() || lane.isBusy() || !decoder)
        return;
    // The exchange leaves the queue empty for frames that arrive meanwhile. The job holds its own
    // share of the decoder, which keeps it alive while the job runs.
    lane.offer<Decoded>(
        [frames = std::exchange(waiting, {}), decoder = decoder] {
            Decoded result;
            for (std::size_t index = 0; index < frames.size(); ++index) {
                // A frame nothing refers to need not be decoded when a newer one is there.
                if (frames[index].layer != 0 && index + 1 < frames.size())
                    continue;
                if (!decoder->decode(frames[index].payload)) {
                    result.broken = true;
                    return result;
                }
            }
            result.picture = decoder->takePicture();
            return result;
        },
        [this](Decoded result) {
            if (result.broken)
                lostTheStream();
            else if (!result.picture.isNull())
                deliverFrame(result.picture);
            decodeWaiting();
        });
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
