#pragma once

#include "app/screens/home/room_stage_model.h"

#include <QWidget>

class InitialsAvatar;

namespace rtc {
class VideoView;
}

namespace room_stage {

// The area of a rounded box, for clipping a picture to the box's corners.
QRegion roundedRegion(const QRect& rect, qreal radius);

// The brand pill that marks the tutor, in two sizes.
class TutorBadge : public QWidget {
    Q_OBJECT

public:
    explicit TutorBadge(bool large, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    QString text() const;

    bool large;
};

// One participant on the stage: their camera filling a dark 16:9 box, or their initials,
// with the tutor badge, a raised hand, the muted microphone and their name.
class TileView : public QWidget {
    Q_OBJECT

public:
    explicit TileView(QWidget* parent = nullptr);

    void setTile(const ParticipantTile& tile);
    const ParticipantTile& tile() const { return shown; }
    rtc::VideoView* video() const { return videoView; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {192, 108}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Decorations;
    void place();

    ParticipantTile shown;
    bool hasTile = false;
    rtc::VideoView* videoView;
    InitialsAvatar* avatar;
    TutorBadge* badge;
    Decorations* decorations;
};

}  // namespace room_stage
