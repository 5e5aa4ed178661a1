#pragma once

#include "platform/rtc/media_types.h"
#include "platform/rtc/track.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace rtc {
class Room;
}

// What the room's stage shows, worked out from a snapshot of the room: who gets a tile and
// in which order, which video is featured, and what each tile carries. Pure: the room screen
// takes a snapshot on every redraw and hands the results to the stage.
namespace room_stage {

struct PublicationView {
    rtc::TrackKind kind = rtc::TrackKind::Video;
    rtc::TrackSource source = rtc::TrackSource::Unknown;
    bool muted = false;
    std::shared_ptr<rtc::Track> track;  // none until subscribed
    std::optional<QSize> dimensions;
    // Another participant's publication: whether the server lets us subscribe, and whether we have.
    bool subscriptionAllowed = true;
    bool subscribed = true;
};

struct ParticipantView {
    QString identity;
    QString name;
    QString metadata;
    // Each in publishing order.
    QList<PublicationView> video;
    QList<PublicationView> audio;
};

struct RoomView {
    std::optional<ParticipantView> local;
    // In the room's order.
    QList<ParticipantView> remotes;
};

RoomView roomViewOf(const rtc::Room& room);

struct ParticipantTile {
    QString name;
    std::shared_ptr<rtc::VideoTrack> cameraTrack;
    bool muted = false;
    bool handRaised = false;
    bool tutor = false;
    // Only the local camera is shown mirrored, as a mirror shows oneself; everyone else's
    // picture is shown as it is.
    bool mirrored = false;
    bool operator==(const ParticipantTile&) const = default;
};

struct FeaturedShare {
    std::optional<double> aspect;
    std::shared_ptr<rtc::VideoTrack> track;
};

// The big video of the speaker layout.
struct SpeakerFeature {
    std::shared_ptr<rtc::VideoTrack> track;  // none: the stage waits for the tutor
    std::optional<double> shareAspect;
    bool isShare = false;
    bool tutorCameraFeatured = false;
};

// Published and not muted.
bool microphoneOn(const ParticipantView& participant);
bool cameraOn(const ParticipantView& participant);

// The first unmuted, present camera picture among the participant's video (screen shares aside).
std::shared_ptr<rtc::VideoTrack> cameraTrackOf(const ParticipantView& participant);
// Width over height, when both are known and above 0.
std::optional<double> aspectOf(const PublicationView& publication);
// Our own share first, then the first share of the others that we receive.
std::optional<FeaturedShare> featuredShare(const RoomView& room);
// A share, else a remote tutor's camera, else any remote camera; never our own camera.
SpeakerFeature speakerFeature(const RoomView& room);
// The translation key of what the featured area says while nothing is featured: a student
// waits for the tutor's camera; a tutor waits for students, or for a camera among them.
QString waitingKey(const RoomView& room, bool isTutor);

ParticipantTile remoteTile(const ParticipantView& participant, const QStringList& raisedHands, bool tutor = false);
// A student sees the tutors first, then themselves, then the others; a tutor sees themselves
// first. The local tile ("room.you") exists only while the room has a local participant.
QList<ParticipantTile> tileList(const RoomView& room, const QStringList& raisedHands, bool isTutor);

int galleryColumns(qsizetype tiles);
// The first letters of the name's first two words, upper-cased; "?" when there are none.
QString initials(const QString& name);

}  // namespace room_stage
