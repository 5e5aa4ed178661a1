#pragma once

#include "platform/rtc/track_stats.h"

#include <QMap>
#include <QString>
#include <deque>

namespace rtc {

// The round trip of each temporal layer of a sent video track, measured on its own frames:
// from a frame leaving for the hub to the hub's word that it took the frame in. A big key
// frame that waits behind the link, or a layer whose frames never get through, shows here,
// where the connection's ping would not.
class LayerRoundTrips {
public:
    // Frame `sequence` of temporal layer `layer` left at `atUs` (a monotonic clock).
    void sent(qint64 sequence, int layer, qint64 atUs);
    // The hub took frame `sequence` in; heard at `atUs`. A frame not waited for (never
    // sent, already answered, or too long ago) changes nothing.
    void acknowledged(qint64 sequence, qint64 atUs);
    // Per layer that has sent a frame ("t0" the base, "t1" above it), its latest round trip
    // in seconds; missing until one of its frames is answered.
    QMap<QString, SenderStats> layers() const;

private:
    struct Waiting {
        qint64 sequence;
        int layer;
        qint64 sentAtUs;
    };
    // Frames sent and not yet answered, oldest first; only the newest are kept, so a hub
    // that never answers costs a bounded amount.
    std::deque<Waiting> waiting;
    QMap<QString, SenderStats> latest;
};

}  // namespace rtc
