#include "platform/rtc/audio_visualizer.h"

#include "platform/rtc/band_levels.h"

namespace rtc {

AudioVisualizer::AudioVisualizer(LocalAudioTrackPtr track, AudioVisualizerOptions options, QObject* parent)
    : QObject(parent)
    , track(std::move(track))
    , options(options)
    , current(qMax(options.bands, 0), 0.0)
{
}

QCoro::Task<void> AudioVisualizer::start()
{
    if (disposed || feed || !track)
        co_return;
    feed = QObject::connect(track.get(), &LocalAudioTrack::samplesCaptured, this, &AudioVisualizer::onSamples);
}

QCoro::Task<void> AudioVisualizer::stop()
{
    QObject::disconnect(feed);
    feed = {};
    co_return;
}

QCoro::Task<void> AudioVisualizer::dispose()
{
    disposed = true;
    co_await stop();
    track.reset();
}

void AudioVisualizer::onSamples(const QList<float>& samples)
{
    if (disposed || !track)
        return;
    const QList<double> fresh = computeBandLevels(samples, track->sampleRate(), options.bands, options.centeredBands);
    current = options.smoothTransitions ? smoothBandLevels(current, fresh) : fresh;
    emit bandsChanged(current);
}

}  // namespace rtc
