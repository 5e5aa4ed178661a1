#include "platform/system/local_zone.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHashFunctions>
#include <ctime>

namespace platform {

int localOffsetAt(qint64 msecsSinceEpoch)
{
    const qint64 seconds = msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
    const std::time_t instant = std::time_t(seconds);
    std::tm fields{};
    // Beyond the years the C library can express, the toolkit's own conversion answers.
    if (!localtime_r(&instant, &fields))
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime).offsetFromUtc();
    return int(fields.tm_gmtoff);
}

size_t localZoneStamp()
{
    // Set by the C library whenever it loads a zone.
    return qHashMulti(0, QByteArrayView(tzname[0]), QByteArrayView(tzname[1]), qint64(timezone), daylight);
}

}  // namespace platform
