#pragma once

#include <QFile>
#include <QTimer>
#include <unistd.h>

namespace test_support {

// What the process holds in memory now, in bytes.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The most the process held above what it held when this was made, sampled as the event
// loop turns.
class PeakGrowth {
public:
    PeakGrowth() : idle(residentBytes()), peak(idle)
    {
        QObject::connect(&sampler, &QTimer::timeout, [this] { sample(); });
        sampler.start(20);
    }

    qint64 bytes()
    {
        sample();
        return peak - idle;
    }

private:
    void sample() { peak = std::max(peak, residentBytes()); }

    QTimer sampler;
    qint64 idle;
    qint64 peak;
};

// Sanitizers keep freed memory aside and shadow what is used: a bound on the process's
// memory grows by their overhead there.
inline qint64 memoryBound(qint64 bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    return bytes * 3 + 256 * 1024 * 1024;
#else
    return bytes;
#endif
}

}  // namespace test_support
