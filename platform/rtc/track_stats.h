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

// What a receiving track counts of the packets that reach it.
class ArrivalStats {
public:
    // One packet of `bytes`, after `missedBefore` packets that never came, sent at
    // `sentAtMs` on the sender's clock.
    void count(qsizetype bytes, qint64 missedBefore, qint64 sentAtMs);
    // As a receiver report (time = platform clock now).
    ReceiverStats report() const;

private:
    double bytes = 0;
    double packets = 0;
    double lost = 0;
    std::optional<qint64> lastTransit;
    double jitterMs = 0;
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
