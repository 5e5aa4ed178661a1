#include "platform/rtc/track_stats.h"

namespace rtc {

void TrackStatsListener::dispose()
{
    disposed = true;
    // Reports already queued for this listener must not reach anyone.
    disconnect();
    blockSignals(true);
}

}  // namespace rtc
