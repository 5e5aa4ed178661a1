#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

namespace rtc {

// When captured sound leaves for the room. A microphone hands its sound over in blocks of
// whatever size its sound server keeps for it: 20 ms, or two seconds at once. The room
// wants one 20 ms frame every 20 ms, so what comes early waits and leaves on a beat of its
// own: frame by frame at the pace of real time, none dropped. Frames wait only for the
// device's next block, so the delay added is what the device's blocks force.
//
// The beat starts with the first frame and keeps its step while frames are there. When
// they ran out for a whole frame (a block came late, a device whose clock runs slow), the
// next frame leaves as soon as it comes and the beat starts again from there, rather than
// sending the missed ones in a burst. Frames that no block needs (a device whose clock
// runs fast, the backlog a stalled machine finds) show as frames still waiting whenever a
// block comes; once that has held for a while, that surplus leaves early, one extra frame
// per beat, so the delay comes back down.
//
// Times are milliseconds on any steady clock; the owner keeps the frames and asks.
class CapturePacer {
public:
    static constexpr qint64 frameMs = 20;

    // How many of the `waiting` whole frames leave now.
    qsizetype release(qint64 nowMs, qsizetype waiting);
    // A block came in; `waitingBefore` whole frames were still waiting (after `release`).
    void arrived(qint64 nowMs, qsizetype waitingBefore);
    // When to ask again, while frames wait.
    std::optional<qint64> nextDueMs(qsizetype waiting) const;
    // The device closed: the next one starts a new beat.
    void reset();

private:
    struct Arrival {
        qint64 atMs;
        qsizetype waitingBefore;
    };

    std::optional<qint64> due;
    qsizetype surplus = 0;
    std::deque<Arrival> recent;
};

}  // namespace rtc
