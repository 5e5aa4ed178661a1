#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

namespace rtc {

// Receiver statistics of a remote track; every value may be missing.
struct ReceiverStats {
    std::optional<double> timestampMs;
    std::optional<double> bytesReceived;
    std::optional<double> packetsReceived;
    std::optional<double> packetsLost;
    std::optional<double> jitterSeconds;
};

// Sender statistics of a local track (of one encoding layer for video).
struct SenderStats {
    std::optional<double> roundTripTimeSeconds;
};

// Statistics events of one track, reported periodically while the track lives. After
// `dispose()` (or destruction) nothing more is delivered.
class TrackStatsListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void dispose();
    bool isDisposed() const { return disposed; }

signals:
    void audioReceiverStats(const rtc::ReceiverStats& stats);
    void videoReceiverStats(const rtc::ReceiverStats& stats);
    void audioSenderStats(const rtc::SenderStats& stats);
    // Per encoding layer, keyed by the layer's id.
    void videoSenderStats(const QMap<QString, rtc::SenderStats>& layers);

private:
    bool disposed = false;
};

}  // namespace rtc
