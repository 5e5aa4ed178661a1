#include "platform/rtc/frame_rate_limiter.h"

namespace rtc {

FrameRateLimiter::FrameRateLimiter(int framesPerSecond)
    : intervalUs(1'000'000 / qMax(1, framesPerSecond))
{
}

bool FrameRateLimiter::admit(qint64 nowUs)
{
    if (nextSlotUs && nowUs < *nextSlotUs - intervalUs / 4)
        return false;
    // Slots move by whole intervals, so early and late frames even out over time.
    if (nextSlotUs && nowUs - *nextSlotUs < intervalUs)
        *nextSlotUs += intervalUs;
    else
        nextSlotUs = nowUs + intervalUs;
    return true;
}

}  // namespace rtc
