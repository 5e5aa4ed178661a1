/*
 * Meters a resource through a balance that grows with elapsed clock time up to the burst; both
 * public calls bring it up to date before comparing.
 */
#include "localservice/token_bucket.h"

#include "platform/system/clock.h"

#include <algorithm>
#include <cmath>

namespace localservice {

TokenBucket::TokenBucket(qint64 rate, qint64 burst)
    : rate(std::max<qint64>(rate, 1))
    , burst(std::max<qint64>(burst, 1))
    , tokens(double(this->burst))
    , lastRefill(platform::clock().nowMSecsSinceEpoch())
{
}

void TokenBucket::refill()
{
    const qint64 now = platform::clock().nowMSecsSinceEpoch();
    if (now > lastRefill)
        tokens = std::min(double(burst), tokens + double(now - lastRefill) * double(rate) / 1000.0);
    lastRefill = now;
}

bool TokenBucket::take(qint64 amount)
{
    refill();
    const double needed = double(std::min(amount, burst));
    if (tokens < needed)
        return false;
    // The whole amount is charged, so the balance can go negative: with burst 1000, taking 3000
    // from a full bucket leaves -2000 to refill first.
    tokens -= double(amount);
    return true;
}

qint64 TokenBucket::millisecondsUntil(qint64 amount)
{
    refill();
    const double missing = double(std::min(amount, burst)) - tokens;
    return std::max<qint64>(1, qint64(std::ceil(missing * 1000.0 / double(rate))));
}

}  // namespace localservice
