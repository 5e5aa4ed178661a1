/*
 * Counts incoming audio packets and the gaps in their sequence numbers, then tells the caller
 * whether to play each one; a stopped track counts nothing.
 */
#include "platform/rtc/remote_audio_track.h"

namespace rtc {

namespace {

// A forward step of the 16-bit sequence larger than this is a restart, not a loss.
constexpr int maxCountedGap = 1000;

}  // namespace

RemoteAudioTrack::RemoteAudioTrack(TrackSource source, QObject* parent)
    : Track(TrackKind::Audio, source, parent)
{
}

bool RemoteAudioTrack::receivePacket(const protocol::AudioPacket& packet)
{
    if (isStopped())
        return false;
    int missed = 0;
    if (lastSequence) {
        // The cast wraps the difference to 0..65535, so 65534 followed by 1 gives step 3 and two
        // missed packets. A duplicate gives 0 and a late packet 0x8000 or more; both leave
        // lastSequence alone.
        const int step = quint16(packet.sequence - *lastSequence);
        if (step > 0 && step <= maxCountedGap) {
            missed = step - 1;
            lastSequence = packet.sequence;
        } else if (step > maxCountedGap && step < 0x8000) {
            lastSequence = packet.sequence;
        }
    } else {
        lastSequence = packet.sequence;
    }
    arrivals.count(packet.payload.size(), missed, packet.sentAtMs);
    return true;
}

void RemoteAudioTrack::reportStats(std::optional<double>)
{
    const ReceiverStats stats = receiverStats();
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->audioReceiverStats(stats);
}

}  // namespace rtc
