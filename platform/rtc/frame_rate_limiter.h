#pragma once

#include <QtGlobal>
#include <optional>

namespace rtc {

// Lets through at most `framesPerSecond` frames of a video source on average. Frames are
// taken on a schedule of slots one interval apart, and a frame counts for its slot from a
// quarter of an interval before it: a source that runs at the track's own rate keeps every
// frame although its frames come a little early or late, while a faster source (a 30
// frames/s camera on a 15 frames/s track) loses the frames between slots. A source that
// pauses starts a new schedule instead of being let through in a burst.
class FrameRateLimiter {
public:
    explicit FrameRateLimiter(int framesPerSecond);

    // Whether a frame arriving at `nowUs` (microseconds of a monotonic clock) is taken.
    bool admit(qint64 nowUs);

private:
    qint64 intervalUs;
    std::optional<qint64> nextSlotUs;
};

}  // namespace rtc
