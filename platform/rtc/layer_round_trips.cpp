#include "platform/rtc/layer_round_trips.h"

#include <algorithm>

namespace rtc {

namespace {

// Two seconds of frames at the highest frame rate a track may have.
constexpr std::size_t maxWaitingFrames = 120;

QString layerName(int layer)
{
    return QStringLiteral("t%1").arg(layer);
}

}  // namespace

void LayerRoundTrips::sent(qint64 sequence, int layer, qint64 atUs)
{
    latest.insert(layerName(layer), latest.value(layerName(layer)));
    waiting.push_back({sequence, layer, atUs});
    if (waiting.size() > maxWaitingFrames)
        waiting.pop_front();
}

void LayerRoundTrips::acknowledged(qint64 sequence, qint64 atUs)
{
    const auto frame = std::find_if(waiting.begin(), waiting.end(),
                                    [sequence](const Waiting& candidate) { return candidate.sequence == sequence; });
    if (frame == waiting.end())
        return;
    latest[layerName(frame->layer)].roundTripTimeSeconds = double(std::max<qint64>(0, atUs - frame->sentAtUs)) / 1e6;
    // Frames sent before it that are still unanswered were lost on the way, or will be
    // answered out of order by no hub: they are not waited for any longer.
    waiting.erase(waiting.begin(), std::next(frame));
}

QMap<QString, SenderStats> LayerRoundTrips::layers() const
{
    return latest;
}

}  // namespace rtc
