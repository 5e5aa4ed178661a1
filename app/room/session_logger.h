#pragma once

#include "platform/cloud/value.h"
#include "platform/rtc/room.h"
#include "platform/rtc/track_stats.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace lesson_diagnostics {

// One receiver statistics reading of a remote track.
struct StreamReading {
    double timestamp = 0;  // the report's time, in milliseconds
    std::optional<double> bytesReceived;
    std::optional<double> packetsReceived;
    std::optional<double> packetsLost;
    std::optional<double> jitter;  // seconds
};

using Readings = QMap<QString, StreamReading>;

// What one network sample says of the receiving side; none where nothing could be measured.
struct NetworkSample {
    std::optional<double> bitrateKbps;
    std::optional<double> packetLossPct;
    std::optional<double> jitterMs;
};

// The sample from the latest reading per track against the readings of the previous sample:
// bitrate and loss from the counters' growth (a counter that ran backwards, or a reading
// that did not move on, counts for nothing), jitter as the mean over every current reading.
NetworkSample networkSample(const Readings& current, const Readings& previous);

}  // namespace lesson_diagnostics

// The diagnostic trail of one user's part in one live lesson: a session document, one log
// entry per room event and per received data packet, and a network sample every two seconds
// while remote tracks report. Nothing reads the trail back, so every write is started
// without waiting and its failure dropped; the lesson never notices. The logger only listens:
// the room belongs to the room screen.
class SessionLogger : public QObject {
    Q_OBJECT

public:
    SessionLogger(QString role, rtc::RoomPtr room, QString sessionId, QObject* parent = nullptr);
    // With another sample period (tests).
    SessionLogger(QString role, rtc::RoomPtr room, QString sessionId, std::chrono::milliseconds sampleInterval,
                  QObject* parent = nullptr);
    ~SessionLogger() override;

    const rtc::RoomPtr room;
    // The lesson's room name: the id of its session document. One that cannot be a single
    // document id writes nothing at all.
    const QString sessionId;
    const QString role;

    // Returns at once; only the first call counts, and none after dispose.
    void start();
    // Stops the samples and ends every listener; effective once, never fails.
    QCoro::Task<void> dispose();

private:
    using OwnKeys = cloud::ValueMap;

    void subscribe();
    void _logConnected();
    void _event(const QString& name, const OwnKeys& ownKeys = {});
    void _write(const cloud::ValueMap& entry);
    void _watchRemoteTrack(const QString& trackId, const std::shared_ptr<rtc::Track>& track);
    void _watchLocalTrack(const QString& trackId, const std::shared_ptr<rtc::Track>& track);
    void _unwatch(const QString& trackId);
    void _tick();
    QString _me() const;
    bool writesEnabled() const;

    void onParticipantEvent(const QString& name, const rtc::RoomEvent& event, OwnKeys ownKeys = {});
    void onTrackEvent(const QString& name, const rtc::RoomEvent& event, OwnKeys ownKeys = {});

    std::chrono::milliseconds sampleInterval;
    bool validSessionId;
    std::shared_ptr<rtc::RoomListener> _roomListener;
    QPointer<QTimer> _ticker;
    bool _connectedLogged = false;
    bool _disposed = false;
    QMap<QString, std::shared_ptr<rtc::TrackStatsListener>> _trackListeners;
    lesson_diagnostics::Readings _readings;
    std::optional<lesson_diagnostics::Readings> _lastReadings;
    std::optional<double> _rttSeconds;
    QString _connectionQuality = QStringLiteral("unknown");
};
