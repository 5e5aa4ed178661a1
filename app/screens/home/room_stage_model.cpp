/*
 * Turns a live room into plain values and works out from them what the stage draws. roomViewOf
 * copies the participants and their publications once; the other functions read only that
 * snapshot, so results worked out from one snapshot agree with each other. The copied tracks are
 * still shared pointers to the live ones. cameraTrackOf is the one rule for a usable camera
 * picture, and both the tiles and speakerFeature go through it. No room state is kept between
 * calls.
 */
#include "app/screens/home/room_stage_model.h"

#include "app/room/room_protocol.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/room.h"

#include <QRegularExpression>

namespace room_stage {

namespace {

// Leaves subscriptionAllowed and subscribed at their default of true, which is what a local
// publication keeps; remoteViewOf overwrites both.
PublicationView viewOf(const rtc::TrackPublication& publication)
{
    PublicationView view;
    view.kind = publication.kind();
    view.source = publication.source();
    view.muted = publication.isMuted();
    view.track = publication.track();
    view.dimensions = publication.dimensions();
    return view;
}

ParticipantView participantBase(const rtc::Participant& participant)
{
    ParticipantView view;
    view.identity = participant.identity();
    view.name = participant.name();
    view.metadata = participant.metadata();
    return view;
}

ParticipantView localViewOf(const rtc::LocalParticipant& participant)
{
    ParticipantView view = participantBase(participant);
    for (const rtc::TrackPublicationPtr& publication : participant.trackPublications())
        (publication->kind() == rtc::TrackKind::Video ? view.video : view.audio).append(viewOf(*publication));
    return view;
}

// Sorts like localViewOf: video goes to one list and every other kind to the audio list, each in
// the order the participant reports them.
ParticipantView remoteViewOf(const rtc::RemoteParticipant& participant)
{
    ParticipantView view = participantBase(participant);
    for (const rtc::RemoteTrackPublicationPtr& publication : participant.remoteTrackPublications()) {
        PublicationView seen = viewOf(*publication);
        seen.subscriptionAllowed = publication->isSubscriptionAllowed();
        seen.subscribed = publication->isSubscribed();
        (publication->kind() == rtc::TrackKind::Video ? view.video : view.audio).append(seen);
    }
    return view;
}

// A source that was never published gives false, just like a muted one. With several publications
// of the same source, one unmuted is enough.
bool publishedAndOn(const QList<PublicationView>& publications, rtc::TrackSource source)
{
    return std::any_of(publications.cbegin(), publications.cend(), [source](const PublicationView& publication) {
        return publication.source == source && !publication.muted;
    });
}

std::shared_ptr<rtc::VideoTrack> videoOf(const PublicationView& publication)
{
    // The cast gives null both for a missing track and for one that is not video, so callers need
    // to test only the result.
    return std::dynamic_pointer_cast<rtc::VideoTrack>(publication.track);
}

// A share counts only once its track is present. Its muted flag plays no part here, unlike in
// cameraTrackOf.
bool isShareVideo(const PublicationView& publication)
{
    return publication.kind == rtc::TrackKind::Video && publication.source == rtc::TrackSource::ScreenShare
           && videoOf(publication);
}

ParticipantTile localTile(const ParticipantView& local, const QStringList& raisedHands, bool isTutor)
{
    ParticipantTile tile;
    tile.name = i18n::tr(QStringLiteral("room.you"));
    tile.cameraTrack = cameraTrackOf(local);
    tile.muted = !microphoneOn(local);
    tile.handRaised = raisedHands.contains(local.identity);
    tile.tutor = isTutor;
    tile.mirrored = true;
    return tile;
}

}  // namespace

RoomView roomViewOf(const rtc::Room& room)
{
    RoomView view;
    // Without a local participant view.local stays empty, which featuredShare and tileList check
    // before reading it.
    if (const rtc::LocalParticipantPtr local = room.localParticipant())
        view.local = localViewOf(*local);
    for (const rtc::RemoteParticipantPtr& remote : room.remoteParticipants())
        view.remotes.append(remoteViewOf(*remote));
    return view;
}

bool microphoneOn(const ParticipantView& participant)
{
    return publishedAndOn(participant.audio, rtc::TrackSource::Microphone);
}

bool cameraOn(const ParticipantView& participant)
{
    return publishedAndOn(participant.video, rtc::TrackSource::Camera);
}

// Takes any source except a screen share, so a video of unknown source counts as a camera too. A
// muted or trackless publication is skipped rather than ending the search: with a muted camera
// first and a live one second, the second is returned.
std::shared_ptr<rtc::VideoTrack> cameraTrackOf(const ParticipantView& participant)
{
    for (const PublicationView& publication : participant.video) {
        if (publication.source == rtc::TrackSource::ScreenShare || publication.muted)
            continue;
        if (std::shared_ptr<rtc::VideoTrack> track = videoOf(publication))
            return track;
    }
    return nullptr;
}

std::optional<double> aspectOf(const PublicationView& publication)
{
    // The height test also guards the division below against zero.
    if (!publication.dimensions || publication.dimensions->width() <= 0 || publication.dimensions->height() <= 0)
        return std::nullopt;
    // The cast keeps the fraction: 1920 by 1080 gives about 1.78, where integer division would
    // give 1.
    return double(publication.dimensions->width()) / publication.dimensions->height();
}

std::optional<FeaturedShare> featuredShare(const RoomView& room)
{
    // Our own share returns at once, so a remote share is looked at only when we share nothing
    // ourselves.
    if (room.local) {
        for (const PublicationView& publication : room.local->video) {
            if (isShareVideo(publication))
                return FeaturedShare{aspectOf(publication), videoOf(publication)};
        }
    }
    for (const ParticipantView& remote : room.remotes) {
        for (const PublicationView& publication : remote.video) {
            // A remote share needs the permission, the subscription and the track together;
            // lacking one of them, the search moves on to the next publication.
            if (isShareVideo(publication) && publication.subscriptionAllowed && publication.subscribed)
                return FeaturedShare{aspectOf(publication), videoOf(publication)};
        }
    }
    return std::nullopt;
}

QString waitingKey(const RoomView& room, bool isTutor)
{
    // For a student the answer does not depend on who is in the room.
    if (!isTutor)
        return QStringLiteral("room.waitingTutor");
    return room.remotes.isEmpty() ? QStringLiteral("room.waitingStudents") : QStringLiteral("room.noCameraOn");
}

SpeakerFeature speakerFeature(const RoomView& room)
{
    SpeakerFeature feature;
    // Returning here keeps tutorCameraFeatured false during a share, even when the tutor's camera
    // is on.
    if (const std::optional<FeaturedShare> share = featuredShare(room)) {
        feature.track = share->track;
        feature.shareAspect = share->aspect;
        feature.isShare = true;
        return feature;
    }
    // Tutors get a pass of their own, so that one who joined after a student still wins. A tutor
    // without a usable picture is passed over.
    for (const ParticipantView& remote : room.remotes) {
        if (!isTutorMetadata(remote.metadata))
            continue;
        if (std::shared_ptr<rtc::VideoTrack> camera = cameraTrackOf(remote)) {
            feature.track = camera;
            feature.tutorCameraFeatured = true;
            return feature;
        }
    }
    // Reached only when no tutor has a picture, so this pass need not filter tutors out.
    for (const ParticipantView& remote : room.remotes) {
        if (std::shared_ptr<rtc::VideoTrack> camera = cameraTrackOf(remote)) {
            feature.track = camera;
            return feature;
        }
    }
    return feature;
}

ParticipantTile remoteTile(const ParticipantView& participant, const QStringList& raisedHands, bool tutor)
{
    ParticipantTile tile;
    // The identity stands in for an empty name, so the tile still has a label and initials.
    tile.name = participant.name.isEmpty() ? participant.identity : participant.name;
    tile.cameraTrack = cameraTrackOf(participant);
    // The empty test must come first, because constFirst needs at least one element. A participant
    // without audio is shown as muted.
    tile.muted = participant.audio.isEmpty() || participant.audio.constFirst().muted;
    tile.handRaised = raisedHands.contains(participant.identity);
    tile.tutor = tutor;
    return tile;
}

QList<ParticipantTile> tileList(const RoomView& room, const QStringList& raisedHands, bool isTutor)
{
    QList<ParticipantTile> tutors;
    QList<ParticipantTile> others;
    // Both groups keep the room's order. For remotes A, tutor T and B, a student gets T,
    // themselves, A, B, and a tutor gets themselves, T, A, B.
    for (const ParticipantView& remote : room.remotes) {
        if (isTutorMetadata(remote.metadata))
            tutors.append(remoteTile(remote, raisedHands, true));
        else
            others.append(remoteTile(remote, raisedHands));
    }
    QList<ParticipantTile> local;
    if (room.local)
        local.append(localTile(*room.local, raisedHands, isTutor));
    return isTutor ? local + tutors + others : tutors + local + others;
}

// Gives 1 column for up to one tile, 2 for two to four and 3 from five on. It is never 0, even for
// an empty room, so a caller may divide by it.
int galleryColumns(qsizetype tiles)
{
    if (tiles <= 1)
        return 1;
    return tiles <= 4 ? 2 : 3;
}

QString initials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Splitting an empty string yields one empty word, not an empty list, so each word is tested
    // before front is called. A name like "ada  lovelace" gives "AL", and "ada" alone gives "A".
    const QStringList words = name.trimmed().split(blanks);
    QString letters;
    if (!words.isEmpty() && !words[0].isEmpty())
        letters += words[0].front();
    if (words.size() > 1 && !words[1].isEmpty())
        letters += words[1].front();
    return letters.isEmpty() ? QStringLiteral("?") : letters.toUpper();
}

}  // namespace room_stage
