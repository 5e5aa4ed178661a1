#pragma once

#include <QtGlobal>

namespace localservice {

// A fair share of a resource: `rate` units a second on average, bursts of up to `burst`
// at once. Times come from platform::clock().
class TokenBucket {
public:
    TokenBucket(qint64 rate, qint64 burst);

    // Whether `amount` fits now; takes it when it does. An amount over the burst fits a
    // full bucket, so nothing waits forever.
    bool take(qint64 amount);
    // Milliseconds until `amount` would fit (at least 1).
    qint64 millisecondsUntil(qint64 amount);

private:
    void refill();

    qint64 rate;
    qint64 burst;
    double tokens;
    qint64 lastRefill;
};

}  // namespace localservice
