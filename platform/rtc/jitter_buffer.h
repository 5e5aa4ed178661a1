#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <map>
#include <optional>

namespace rtc {

// Holds one remote voice's packets long enough to play them evenly: packets arrive
// unevenly, late, twice, out of order or not at all, and the loudspeaker takes one frame
// every 20 ms. The delay it keeps adapts to how unevenly packets have been arriving, from
// `minDelayMs` to `maxDelayMs`. A burst (the sender's machine stalled, then sent what it
// had) is kept up to `maxHeldMs` and played, catching up with the present by leaving out
// every other frame once it has held more than it wants for a while. Sequence numbers are
// 16 bits and wrap.
class JitterBuffer {
public:
    static constexpr int frameMs = 20;

    struct Options {
        int minDelayMs = 40;
        int maxDelayMs = 200;
        // Older frames of a burst than this go at once: a second behind is as far as
        // catching up is worth it.
        int maxHeldMs = 1000;
    };

    enum class Play {
        Silence,  // nothing to play: not started, or waiting again after running dry
        Packet,   // decode `packet`
        Conceal,  // a packet is missing: rebuild it from `packet`, the one after it, when
                  // there is one, else continue the sound from what came before
    };
    struct Frame {
        Play play = Play::Silence;
        QByteArray packet;
    };

    JitterBuffer() : JitterBuffer(Options{}) {}
    explicit JitterBuffer(Options options);

    // A packet as it arrives; `arrivalMs` on any steady clock.
    void push(quint16 sequence, QByteArray packet, qint64 arrivalMs);
    // What to play for the next frame.
    Frame pop();
    // The loudspeaker takes its frames `frames` at a time (default 1): the first of them
    // must find the others waiting too, so the delay kept grows by the rest of them.
    void setPullFrames(int frames) { pullFrames = qMax(1, frames); }

    // The delay kept, with the loudspeaker's pulls.
    int targetDelayMs() const { return target + (pullFrames - 1) * frameMs; }
    // The sound held, from the next frame to play to the newest arrival.
    int bufferedMs() const;
    bool isPlaying() const { return next.has_value(); }
    // Packets thrown away: too late, twice, or beyond what the buffer holds.
    qint64 discarded() const { return dropped; }

private:
    qint64 unwrap(quint16 sequence);
    void adapt(qint64 extended, qint64 arrivalMs);
    void reset();

    Options options;
    std::map<qint64, QByteArray> held;
    std::optional<qint64> newest;
    std::optional<qint64> next;  // none while (re)filling
    std::deque<qint64> transits;
    int target;  // for the arrivals alone
    int pullFrames = 1;
    int dryFrames = 0;
    int overFrames = 0;
    qint64 dropped = 0;
};

}  // namespace rtc
