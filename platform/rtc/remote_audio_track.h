#pragma once

#include "platform/rtc/room_protocol.h"
#include "platform/rtc/track.h"
#include "platform/rtc/track_stats.h"

#include <optional>

namespace rtc {

// Another participant's voice. Its packets are played by the room's playout; the track
// is what the room screen and the statistics see of it.
class RemoteAudioTrack : public Track {
    Q_OBJECT
public:
    explicit RemoteAudioTrack(TrackSource source, QObject* parent = nullptr);

    // Counts one received packet; answers whether it is to be played (not once stopped).
    bool receivePacket(const protocol::AudioPacket& packet);

    // Statistics so far, as a receiver report (time = platform clock now).
    ReceiverStats receiverStats() const { return arrivals.report(); }

protected:
    void reportStats(std::optional<double> roundTripSeconds) override;

private:
    ArrivalStats arrivals;
    std::optional<quint16> lastSequence;
};

}  // namespace rtc
