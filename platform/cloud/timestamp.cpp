#include "platform/cloud/timestamp.h"

#include <limits>

namespace cloud {

namespace {
constexpr qint64 nanosPerSecond = 1'000'000'000;

// Division that rounds towards minus infinity, so times before the epoch keep
// non-negative nanoseconds.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
}  // namespace

Timestamp::Timestamp(qint64 seconds, qint64 nanoseconds)
{
    const qint64 carry = floorDiv(nanoseconds, nanosPerSecond);
    if (__builtin_add_overflow(seconds, carry, &secs))
        secs = carry > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    nanos = static_cast<qint32>(nanoseconds - carry * nanosPerSecond);
}

Timestamp Timestamp::fromDateTime(const QDateTime& time)
{
    return fromMilliseconds(time.toMSecsSinceEpoch());
}

Timestamp Timestamp::fromMilliseconds(qint64 ms)
{
    return Timestamp(floorDiv(ms, 1000), (ms - floorDiv(ms, 1000) * 1000) * 1'000'000);
}

Timestamp Timestamp::fromMicroseconds(qint64 microsecondsSinceEpoch)
{
    const qint64 seconds = floorDiv(microsecondsSinceEpoch, 1'000'000);
    return Timestamp(seconds, (microsecondsSinceEpoch - seconds * 1'000'000) * 1000);
}

qint64 Timestamp::toMilliseconds() const
{
    return secs * 1000 + nanos / 1'000'000;
}

qint64 Timestamp::toMicroseconds() const
{
    return secs * 1'000'000 + nanos / 1000;
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(toMilliseconds());
}

}  // namespace cloud
