#pragma once

#include "platform/rtc/local_audio_track.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace rtc {

struct AudioVisualizerOptions {
    int bands = 4;
    bool centeredBands = false;
    bool smoothTransitions = true;
};

// A level meter on a microphone track: while started it emits the band levels of each
// block of captured samples. Nothing is emitted after `stop()` or `dispose()`.
class AudioVisualizer : public QObject {
    Q_OBJECT
public:
    AudioVisualizer(LocalAudioTrackPtr track, AudioVisualizerOptions options = {}, QObject* parent = nullptr);

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    QCoro::Task<void> dispose();
    QList<double> levels() const { return current; }

signals:
    void bandsChanged(const QList<double>& levels);

private:
    void onSamples(const QList<float>& samples);

    LocalAudioTrackPtr track;
    AudioVisualizerOptions options;
    QList<double> current;
    QMetaObject::Connection feed;
    bool disposed = false;
};

}  // namespace rtc
