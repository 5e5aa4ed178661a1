#include "app/screens/home/room_stage_model.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/local_video_track.h"

#include <QtTest>

using namespace room_stage;

namespace {

// A room described in a line per participant: "[*]identity:role:media,...". The star marks
// the local participant; role "tutor" gives tutor metadata, "list" a JSON list, "junk" text
// that is not JSON. Media: cam, cam-muted, share, share-pending (not subscribed yet),
// share-denied (the server refuses the subscription), mic, mic-muted.
struct Scene {
    RoomView view;
    QHash<QString, std::shared_ptr<rtc::VideoTrack>> tracks;  // "identity/cam", "identity/share"

    explicit Scene(const QStringList& lines)
    {
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(':'));
            const bool local = parts[0].startsWith(QLatin1Char('*'));
            ParticipantView participant;
            participant.identity = local ? parts[0].mid(1) : parts[0];
            participant.name = participant.identity.toUpper();
            participant.metadata = metadataFor(parts.value(1));
            for (const QString& medium : parts.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
                add(participant, medium);
            if (local)
                view.local = participant;
            else
                view.remotes.append(participant);
        }
    }

    static QString metadataFor(const QString& role)
    {
        if (role == QLatin1String("tutor"))
            return QStringLiteral("{\"role\":\"tutor\"}");
        if (role == QLatin1String("list"))
            return QStringLiteral("[\"tutor\"]");
        if (role == QLatin1String("junk"))
            return QStringLiteral("tutor");
        return {};
    }

    void add(ParticipantView& participant, const QString& medium)
    {
        PublicationView publication;
        if (medium.startsWith(QLatin1String("mic"))) {
            publication.kind = rtc::TrackKind::Audio;
            publication.source = rtc::TrackSource::Microphone;
            publication.muted = medium.endsWith(QLatin1String("muted"));
            participant.audio.append(publication);
            return;
        }
        const bool share = medium.startsWith(QLatin1String("share"));
        publication.source = share ? rtc::TrackSource::ScreenShare : rtc::TrackSource::Camera;
        publication.muted = medium == QLatin1String("cam-muted");
        publication.dimensions = share ? QSize(1600, 1000) : QSize(1280, 720);
        publication.subscriptionAllowed = medium != QLatin1String("share-denied");
        publication.subscribed = medium != QLatin1String("share-pending") && publication.subscriptionAllowed;
        if (publication.subscribed) {
            auto track = rtc::makeShared(new rtc::LocalVideoTrack(publication.source, *publication.dimensions, 15, 1));
            publication.track = track;
            tracks.insert(participant.identity + (share ? QStringLiteral("/share") : QStringLiteral("/cam")), track);
        }
        participant.video.append(publication);
    }

    QString whoseTrack(const std::shared_ptr<rtc::VideoTrack>& track) const
    {
        return track ? tracks.key(track, QStringLiteral("unknown")) : QStringLiteral("none");
    }

    QString describe(const ParticipantTile& tile) const
    {
        QString text = tile.name;
        if (tile.tutor)
            text += QStringLiteral(" tutor");
        if (tile.muted)
            text += QStringLiteral(" muted");
        if (tile.handRaised)
            text += QStringLiteral(" hand");
        // Mirroring only shows on a picture.
        if (tile.cameraTrack)
            text += QStringLiteral(" ") + whoseTrack(tile.cameraTrack) + (tile.mirrored ? QStringLiteral(" mirrored") : QString());
        return text;
    }
};

}  // namespace

class TestRoomStageModel : public QObject {
    Q_OBJECT

private slots:
    void tilesAndFeaturedVideo_data()
    {
        QTest::addColumn<QStringList>("room");
        QTest::addColumn<bool>("isTutor");
        QTest::addColumn<QStringList>("hands");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("featured");
        QTest::addColumn<bool>("tutorBadge");

        const QString you = i18n::tr(QStringLiteral("room.you"));
        QTest::newRow("alone: only the own tile, and the own camera is never featured")
            << QStringList{"*me::cam,mic"} << false << QStringList{} << QStringList{you + " me/cam mirrored"}
            << "none" << false;
        QTest::newRow("a student sees the tutors, then themselves, then the others")
            << QStringList{"*me::mic", "ben::cam,mic-muted", "tina:tutor:cam,mic", "cara::"} << false
            << QStringList{"cara", "me"}
            << QStringList{"TINA tutor tina/cam", you + " hand", "BEN muted ben/cam", "CARA muted hand"}
            << "tina/cam" << true;
        QTest::newRow("a tutor sees themselves first; a student's camera is featured without a badge")
            << QStringList{"*me:tutor:", "ben::cam", "tom:tutor:mic"} << true << QStringList{}
            << QStringList{you + " tutor muted", "TOM tutor", "BEN muted ben/cam"} << "ben/cam" << false;
        QTest::newRow("the own share comes before every camera")
            << QStringList{"*me:tutor:cam,share", "tina:tutor:cam"} << true << QStringList{}
            << QStringList{you + " tutor muted me/cam mirrored", "TINA tutor muted tina/cam"} << "me/share" << false;
        QTest::newRow("another's share comes before the tutor's camera")
            << QStringList{"*me::", "tina:tutor:cam", "ben::share"} << false << QStringList{}
            << QStringList{"TINA tutor muted tina/cam", you + " muted", "BEN muted"} << "ben/share" << false;
        QTest::newRow("shares not received yet, or refused, are not featured")
            << QStringList{"*me::", "ben::share-pending", "cara::share-denied", "tina:tutor:cam"} << false
            << QStringList{} << QStringList{"TINA tutor muted tina/cam", you + " muted", "BEN muted", "CARA muted"}
            << "tina/cam" << true;
        QTest::newRow("a muted camera is neither featured nor on its tile")
            << QStringList{"tina:tutor:cam-muted", "ben::cam"} << false << QStringList{}
            << QStringList{"TINA tutor muted", "BEN muted ben/cam"} << "ben/cam" << false;
        QTest::newRow("metadata that is a list or not JSON makes no tutor")
            << QStringList{"*me::", "xena:list:cam", "yuri:junk:cam"} << false << QStringList{}
            << QStringList{you + " muted", "XENA muted xena/cam", "YURI muted yuri/cam"} << "xena/cam" << false;
        QTest::newRow("no local participant: no own tile")
            << QStringList{"tina:tutor:"} << false << QStringList{} << QStringList{"TINA tutor muted"} << "none"
            << false;
    }

    void tilesAndFeaturedVideo()
    {
        QFETCH(QStringList, room);
        QFETCH(bool, isTutor);
        QFETCH(QStringList, hands);
        QFETCH(QStringList, tiles);
        QFETCH(QString, featured);
        QFETCH(bool, tutorBadge);

        const Scene scene(room);
        QStringList described;
        for (const ParticipantTile& tile : tileList(scene.view, hands, isTutor))
            described << scene.describe(tile);
        QCOMPARE(described, tiles);

        const SpeakerFeature feature = speakerFeature(scene.view);
        QCOMPARE(scene.whoseTrack(feature.track), featured);
        QCOMPARE(feature.isShare, featured.endsWith(QLatin1String("/share")));
        QCOMPARE(feature.tutorCameraFeatured, tutorBadge);
        if (feature.isShare)
            QCOMPARE(feature.shareAspect, std::optional(1.6));
    }

    void shareAspectNeedsBothSides_data()
    {
        QTest::addColumn<std::optional<QSize>>("dimensions");
        QTest::addColumn<std::optional<double>>("aspect");
        QTest::newRow("16:9") << std::optional(QSize(1920, 1080)) << std::optional(1920.0 / 1080);
        QTest::newRow("no height") << std::optional(QSize(1920, 0)) << std::optional<double>();
        QTest::newRow("negative width") << std::optional(QSize(-4, 3)) << std::optional<double>();
        QTest::newRow("no dimensions") << std::optional<QSize>() << std::optional<double>();
    }

    void shareAspectNeedsBothSides()
    {
        QFETCH(std::optional<QSize>, dimensions);
        QFETCH(std::optional<double>, aspect);
        PublicationView publication;
        publication.dimensions = dimensions;
        QCOMPARE(aspectOf(publication), aspect);
    }

    void namesAndInitials_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("letters");
        QTest::newRow("two words") << "id" << "  ana   beridze  kay" << "  ana   beridze  kay" << "AB";
        QTest::newRow("one word") << "id" << "tina" << "tina" << "T";
        QTest::newRow("empty name shows the identity") << "student-7" << "" << "student-7" << "S";
        QTest::newRow("blanks only are shown as they are") << "id" << "   " << "   " << "?";
    }

    void namesAndInitials()
    {
        QFETCH(QString, identity);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, letters);
        ParticipantView participant;
        participant.identity = identity;
        participant.name = name;
        const ParticipantTile tile = remoteTile(participant, {});
        QCOMPARE(tile.name, shown);
        QCOMPARE(initials(tile.name), letters);
    }

    void galleryColumnsGrowWithTheTiles_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("columns");
        for (const auto& [tiles, columns] : {std::pair{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}})
            QTest::addRow("%d tiles", tiles) << tiles << columns;
    }

    void galleryColumnsGrowWithTheTiles()
    {
        QFETCH(int, tiles);
        QFETCH(int, columns);
        QCOMPARE(galleryColumns(tiles), columns);
    }
};

QTEST_MAIN(TestRoomStageModel)
#include "tst_room_stage_model.moc"
