#pragma once

#include "app/screens/home/lobby_format.h"
#include "platform/rtc/local_video_track.h"

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace rtc {
class VideoView;
}

namespace lobby {

// Four thin level bars, bottom-aligned; a bar turns green once its band is above the
// speaking threshold. Changes glide over 120 ms.
class LevelBars : public QWidget {
    Q_OBJECT

public:
    explicit LevelBars(QWidget* parent = nullptr);

    // Missing bands count as 0; while inactive every bar rests at 0.
    void setLevels(const QList<double>& levels, bool active);
    // The value each bar is heading for (after clamping).
    QList<double> targets() const { return to; }
    static bool isHeard(double value) { return value > 0.06; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> from{0, 0, 0, 0};
    QList<double> to{0, 0, 0, 0};
    QVariantAnimation glide;
};

// A translucent dark pill laid over the stage.
class GlassPill : public QWidget {
    Q_OBJECT

public:
    explicit GlassPill(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* items;
};

struct StageState {
    rtc::LocalVideoTrackPtr preview;
    Access camAccess = Access::probing;
    bool camOn = true;
    QString initials;
    bool micReady = false;
    QString meterCaption;
    QList<double> levels;
    bool meterActive = false;
};

// The camera stage: the mirrored preview, or the user's initials with the camera's state,
// and the microphone and meter pills along the bottom.
class Stage : public QWidget {
    Q_OBJECT

public:
    explicit Stage(QWidget* parent = nullptr);

    void setState(const StageState& state);
    QString cameraCaption() const { return caption; }
    QString meterCaption() const;
    rtc::VideoView* preview() const { return video; }
    LevelBars* bars() const { return levelBars; }
    bool showsMicOff() const { return micOff; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePills();

    rtc::VideoView* video;
    GlassPill* youPill;
    QLabel* micIcon;
    QLabel* youLabel;
    GlassPill* meterPill;
    LevelBars* levelBars;
    QLabel* meterLabel;
    QString initials;
    QString caption;
    bool micOff = false;
};

}  // namespace lobby
