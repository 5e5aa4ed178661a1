#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/track.h"

#include <QSize>
#include <memory>
#include <optional>

namespace rtc {

// A track one participant offers the room. Publications are values the room replaces
// (muted, track) as the room's state changes; holders see the change on the shared object.
class TrackPublication {
public:
    virtual ~TrackPublication() = default;

    QString sid() const { return trackSid; }
    QString name() const { return trackName; }
    TrackKind kind() const { return trackKind; }
    TrackSource source() const { return trackSource; }
    bool isMuted() const { return muted; }
    // The track; none for a remote publication that is not (yet) subscribed.
    std::shared_ptr<Track> track() const { return media; }
    std::shared_ptr<VideoTrack> videoTrack() const { return std::dynamic_pointer_cast<VideoTrack>(media); }
    // Picture size (video only).
    std::optional<QSize> dimensions() const { return size; }

protected:
    friend class Room;
    friend class LocalParticipant;
    QString trackSid;
    QString trackName;
    TrackKind trackKind = TrackKind::Video;
    TrackSource trackSource = TrackSource::Unknown;
    bool muted = false;
    std::shared_ptr<Track> media;
    std::optional<QSize> size;
};

class LocalTrackPublication : public TrackPublication {};

class RemoteTrackPublication : public TrackPublication {
public:
    bool isSubscribed() const { return media != nullptr; }
    bool isSubscriptionAllowed() const { return subscriptionAllowed; }

private:
    friend class Room;
    bool subscriptionAllowed = true;
};

using TrackPublicationPtr = std::shared_ptr<TrackPublication>;
using LocalTrackPublicationPtr = std::shared_ptr<LocalTrackPublication>;
using RemoteTrackPublicationPtr = std::shared_ptr<RemoteTrackPublication>;

}  // namespace rtc
