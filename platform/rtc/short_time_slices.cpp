#include "platform/rtc/short_time_slices.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace rtc {

#ifdef Q_OS_LINUX
namespace {

// The kernel's own layout for sched_setattr; the C library declares neither.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

// Well under a frame's drawing, and a fraction of the default slice (0.75 ms times one
// more than the log2 of the cores, up to eight: 3 ms on this kind of machine). Kernels without slices set per thread (before 6.12) ignore it and schedule as
// before.
constexpr std::uint64_t videoWorkSliceNs = 300'000;

}  // namespace
#endif

void useShortTimeSlices()
{
#ifdef Q_OS_LINUX
    SchedulingAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    // The call sets the nice value too: keep the one the thread has.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    attributes.nice = nice;
    attributes.runtime = videoWorkSliceNs;
    syscall(SYS_sched_setattr, 0, &attributes, 0);
#endif
}

}  // namespace rtc
