#include "platform/rtc/jitter_buffer.h"

#include <QtGlobal>
#include <algorithm>

namespace rtc {

namespace {

// A sequence jump farther than this (three seconds of sound, more than any burst is
// kept) is a new stream: a sender that restarted. Waiting for the frames in between would
// only add delay.
constexpr qint64 maxJumpFrames = 150;
// Frames concealed in a row after the buffer ran dry before it waits to fill again.
constexpr int maxDryFrames = 3;
// Arrivals whose spread sets the delay: about two seconds of sound.
constexpr std::size_t transitWindow = 100;
// Frames in a row held above the wanted delay before catching up starts: a clump of late
// packets is gone again well within this (half a second), a backlog is not.
constexpr int catchUpAfterFrames = 25;

}  // namespace

JitterBuffer::JitterBuffer(Options options)
    : options(options)
    , target(options.minDelayMs)
{
}

int JitterBuffer::bufferedMs() const
{
    if (held.empty() || !newest)
        return 0;
    const qint64 from = next.value_or(held.begin()->first);
    return int(qMax<qint64>(0, *newest - from + 1) * frameMs);
}

qint64 JitterBuffer::unwrap(quint16 sequence)
{
    if (!newest)
        return sequence;
    // The nearest number with these low 16 bits: steps forward or back of less than half
    // the range, across a wrap too.
    const auto step = qint16(quint16(sequence - quint16(*newest & 0xFFFF)));
    return *newest + step;
}

void JitterBuffer::push(quint16 sequence, QByteArray packet, qint64 arrivalMs)
{
    qint64 extended = unwrap(sequence);
    const qint64 reference = next.value_or(newest.value_or(extended));
    if (qAbs(extended - reference) > maxJumpFrames) {
        reset();
        extended = sequence;
    }
    if ((next && extended < *next) || held.contains(extended)) {
        ++dropped;
        return;
    }
    held.emplace(extended, std::move(packet));
    newest = std::max(newest.value_or(extended), extended);
    adapt(extended, arrivalMs);
    // More than a burst is kept for (a long stall, a flooding sender): the oldest frames
    // go, so the delay stays bounded.
    const qint64 capacity = qMax(options.maxHeldMs, options.maxDelayMs) / frameMs + 2;
    while (qint64(held.size()) > 1 && *newest - held.begin()->first + 1 > capacity) {
        held.erase(held.begin());
        ++dropped;
        if (next)
            next = held.begin()->first;
    }
}

void JitterBuffer::adapt(qint64 extended, qint64 arrivalMs)
{
    // Transit time up to a constant (the two clocks are unrelated): its spread is how
    // much later than the earliest a packet may come.
    transits.push_back(arrivalMs - extended * frameMs);
    if (transits.size() > transitWindow)
        transits.pop_front();
    const auto [low, high] = std::minmax_element(transits.begin(), transits.end());
    const qint64 spread = *high - *low;
    const qint64 wanted = (spread + frameMs - 1) / frameMs * frameMs + frameMs;
    target = int(std::clamp<qint64>(wanted, options.minDelayMs, options.maxDelayMs));
}

JitterBuffer::Frame JitterBuffer::pop()
{
    if (!next) {
        if (held.empty() || bufferedMs() < targetDelayMs())
            return {};
        next = held.begin()->first;
        dryFrames = 0;
    }
    // Well above the wanted delay for a while (the arrivals have calmed down, a burst came
    // in), not just for a clump of late packets: skip a frame to catch up.
    overFrames = bufferedMs() > targetDelayMs() + 2 * frameMs ? overFrames + 1 : 0;
    if (overFrames > catchUpAfterFrames && held.contains(*next)) {
        held.erase(*next);
        ++*next;
    }
    const auto found = held.find(*next);
    if (found != held.end()) {
        Frame frame{Play::Packet, std::move(found->second)};
        held.erase(found);
        ++*next;
        dryFrames = 0;
        return frame;
    }
    if (held.empty() && ++dryFrames > maxDryFrames) {
        next.reset();
        return {};
    }
    ++*next;
    const auto following = held.find(*next);
    return {Play::Conceal, following != held.end() ? following->second : QByteArray()};
}

void JitterBuffer::reset()
{
    held.clear();
    newest.reset();
    next.reset();
    transits.clear();
    target = options.minDelayMs;
    dryFrames = 0;
    overFrames = 0;
}

}  // namespace rtc
