#pragma once

// What the benches measure of the UI thread while something runs beside it.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The processor time the calling thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest time the UI thread went without turning its event loop, and how much of it
// the UI thread itself ran: the rest it waited, for a processor that other threads held or
// for another process (the X server) to answer. Beside it the 99th percentile of those
// times, which one stall of the machine's other programs does not move.
struct Stall {
    double wallMs = 0;
    double ownMs = 0;
    double percentile99Ms = 0;
};

inline Stall busiestFrame(int ms)
{
    QElapsedTimer sinceTick;
    sinceTick.start();
    double cpuAtTick = threadCpuMs();
    Stall longest;
    std::vector<double> frames;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double wall = double(sinceTick.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        frames.push_back(wall);
        if (wall > longest.wallMs)
            longest = {wall, cpu - cpuAtTick};
        sinceTick.restart();
        cpuAtTick = cpu;
    });
    tick.start(1);
    runFor(ms);
    if (!frames.empty()) {
        const auto at = frames.begin() + std::ptrdiff_t(frames.size() * 99 / 100);
        std::nth_element(frames.begin(), at, frames.end());
        longest.percentile99Ms = *at;
    }
    return longest;
}

}  // namespace bench
