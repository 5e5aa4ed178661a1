#pragma once

#include <QDateTime>
#include <compare>

namespace cloud {

// A point in time as the document store keeps it: whole seconds since the epoch and the
// nanoseconds within that second (always 0..999,999,999, also before the epoch).
class Timestamp {
public:
    // The store's range: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z.
    static constexpr qint64 minSeconds = -62'135'596'800;
    static constexpr qint64 maxSeconds = 253'402'300'799;

    Timestamp() = default;
    // Normalises nanoseconds outside 0..999,999,999 into the seconds; seconds that would
    // leave the range of qint64 on the way stick at its end (and out of the store's range).
    Timestamp(qint64 seconds, qint64 nanoseconds);

    static Timestamp fromDateTime(const QDateTime& time);
    static Timestamp fromMilliseconds(qint64 millisecondsSinceEpoch);
    static Timestamp fromMicroseconds(qint64 microsecondsSinceEpoch);

    qint64 seconds() const { return secs; }
    // Within the store's range (the conversions below are exact only there).
    bool inRange() const { return secs >= minSeconds && secs <= maxSeconds; }
    qint32 nanoseconds() const { return nanos; }

    // Milliseconds since the epoch: seconds x 1000 + nanoseconds / 1,000,000 (rounded down).
    qint64 toMilliseconds() const;
    qint64 toMicroseconds() const;
    // The local date and time (QDateTime holds milliseconds).
    QDateTime toDateTime() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;

private:
    qint64 secs = 0;
    qint32 nanos = 0;
};

}  // namespace cloud
