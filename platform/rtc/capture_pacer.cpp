#include "platform/rtc/capture_pacer.h"

#include <algorithm>

namespace rtc {

namespace {

// Frames count as surplus only when every block over at least this long, and at least
// this many blocks, found some waiting: longer than any device's block period, so that
// the sound a large block brings for the seconds ahead is never taken for surplus.
constexpr qint64 settleMs = 1000;
constexpr std::size_t settleBlocks = 3;

}  // namespace

qsizetype CapturePacer::release(qint64 nowMs, qsizetype waiting)
{
    if (waiting <= 0)
        return 0;
    if (!due || nowMs - *due >= frameMs)
        due = nowMs;
    if (*due > nowMs)
        return 0;
    *due += frameMs;
    qsizetype leaving = 1;
    if (surplus > 0 && leaving < waiting) {
        ++leaving;
        --surplus;
    }
    if (leaving == waiting)
        surplus = 0;
    return leaving;
}

void CapturePacer::arrived(qint64 nowMs, qsizetype waitingBefore)
{
    if (waitingBefore == 0)
        surplus = 0;
    recent.push_back({nowMs, waitingBefore});
    // The oldest kept is the newest that is at least `settleMs` old.
    while (recent.size() > settleBlocks && recent[1].atMs <= nowMs - settleMs)
        recent.pop_front();
    if (recent.size() < settleBlocks || recent.front().atMs > nowMs - settleMs)
        return;
    const qsizetype spare =
        std::min_element(recent.begin(), recent.end(), [](const Arrival& a, const Arrival& b) {
            return a.waitingBefore < b.waitingBefore;
        })->waitingBefore;
    if (spare > 0) {
        // What still waits of an earlier surplus is part of this one.
        surplus = spare;
        recent.clear();
    }
}

std::optional<qint64> CapturePacer::nextDueMs(qsizetype waiting) const
{
    if (waiting <= 0)
        return std::nullopt;
    return due;
}

void CapturePacer::reset()
{
    due.reset();
    surplus = 0;
    recent.clear();
}

}  // namespace rtc
