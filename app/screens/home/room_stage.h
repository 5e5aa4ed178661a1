#pragma once

#include "app/screens/home/annotation_overlay.h"
#include "app/room/room_session.h"
#include "app/screens/home/room_stage_model.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace rtc {
class VideoView;
}

namespace room_stage {

class TileView;
class TutorBadge;

struct StageState {
    bool gallery = false;
    QList<ParticipantTile> tiles;
    SpeakerFeature feature;
    // What the featured area says while nothing is featured.
    QString waitingText;
    // The tutor draws on the featured share.
    bool drawingEnabled = false;
    QList<AnnotStroke> strokes;
};

// The middle of the room screen: the speaker layout (the featured video over a sideways
// strip of tiles) or the gallery layout (a grid of the same tiles). Strokes are shown, and
// drawn, only over a featured share in the speaker layout.
class RoomStage : public QWidget {
    Q_OBJECT

public:
    explicit RoomStage(AnnotationOverlay::Actions strokeActions, QWidget* parent = nullptr);

    void setState(const StageState& state);

    bool isGallery() const { return shown.gallery; }
    // The tiles of the layout in view, in order.
    QList<TileView*> tiles() const;
    int galleryColumnCount() const { return galleryColumns(shown.tiles.size()); }
    rtc::VideoView* featuredVideo() const { return featured; }
    QLabel* waitingLabel() const { return waiting; }
    // The stroke layer over the featured share; none in the gallery or without a share.
    AnnotationOverlay* strokeLayer() const;
    bool showsTutorBadge() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class FeatureBox;
    class Grid;

    void updateSpeaker();
    void updateGallery();

    StageState shown;
    QWidget* speaker;
    FeatureBox* featureBox;
    rtc::VideoView* featured;
    QLabel* waiting;
    TutorBadge* largeBadge;
    AnnotationOverlay* strokes;
    QScrollArea* strip;
    QWidget* stripRow;
    QList<TileView*> stripTiles;
    QScrollArea* galleryScroll;
    Grid* grid;
};

}  // namespace room_stage
