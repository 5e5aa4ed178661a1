#pragma once

#include "platform/rtc/media_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QImage>
#include <memory>
#include <optional>

namespace rtc {

class TrackStatsListener;

// A media track, local (captured here) or remote (received from the room). Tracks are
// shared: a publication, a view and the screen that made them may all hold one.
class Track : public QObject {
    Q_OBJECT
public:
    TrackKind kind() const { return trackKind; }
    TrackSource source() const { return trackSource; }
    // The track id of its publication; empty until published (local tracks).
    QString sid() const { return trackSid; }
    bool isStopped() const { return stopped; }

    // Releases the device (local) or stops delivering media (remote). Idempotent.
    virtual QCoro::Task<void> stop();
    // Stops the track and frees what it holds; the object goes once its last holder lets go.
    QCoro::Task<void> dispose();

    // A listener of this track's statistics events, owned by the caller. The room of the
    // track's publication reports them once per connection probe.
    std::unique_ptr<TrackStatsListener> createStatsListener();

signals:
    void stoppedChanged();

protected:
    Track(TrackKind kind, TrackSource source, QObject* parent = nullptr);
    virtual void release() {}
    // Back to running after a stop (a local track that captures again).
    void restart();
    // One statistics report to every live listener; `roundTripSeconds` is the connection's.
    virtual void reportStats(std::optional<double> roundTripSeconds) = 0;
    QList<QPointer<TrackStatsListener>> liveStatsListeners();

private:
    friend class Room;
    friend class LocalParticipant;
    TrackKind trackKind;
    TrackSource trackSource;
    QString trackSid;
    bool stopped = false;
    QList<QPointer<TrackStatsListener>> statsListeners;
};

// A track that carries pictures; views draw its latest frame.
class VideoTrack : public Track {
    Q_OBJECT
public:
    QImage currentFrame() const { return latest; }
    QSize frameSize() const { return latest.size(); }

signals:
    void frameChanged(const QImage& frame);

protected:
    VideoTrack(TrackSource source, QObject* parent = nullptr) : Track(TrackKind::Video, source, parent) {}
    // Keeps and announces a frame; nothing once stopped.
    void deliverFrame(const QImage& frame);

private:
    QImage latest;
};

// Tracks are QObjects living on the event loop: the last holder deletes them later.
template <typename T>
std::shared_ptr<T> makeShared(T* object)
{
    return std::shared_ptr<T>(object, [](T* gone) { gone->deleteLater(); });
}

}  // namespace rtc
