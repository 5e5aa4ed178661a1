#pragma once

#include "app/screens/home/room_stage_model.h"

#include <QWidget>
#include <functional>

class PressScale;
class QHBoxLayout;
class QLabel;
class QScrollArea;

// One participant in the mini window's strip.
struct MiniTileData {
    QString name;
    std::shared_ptr<rtc::VideoTrack> track;  // their camera, or none
    bool muted = false;
    // Only the local camera is mirrored, as a mirror shows oneself.
    bool mirrored = false;
};

// The mini window's tiles: "you" first (while the room has a local participant), then
// everyone else in the room's order.
QList<MiniTileData> miniTiles(const room_stage::RoomView& room);

// The call as the small always-on-top window shows it while the tutor shares: a header, a
// strip of participant tiles and a row of controls; collapsed, only the controls. It holds
// no state of its own: the room screen hands it everything and gets every tap back. A drag
// anywhere outside the controls moves the window.
class MiniCallPanel : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onToggleMic;
        std::function<void()> onToggleCam;
        std::function<void()> onAnnotate;
        std::function<void()> onStopShare;
        std::function<void()> onLeave;
        std::function<void()> onToggleCollapse;
    };
    struct State {
        QList<MiniTileData> tiles;
        bool micOn = false;
        bool camOn = false;
        bool collapsed = false;
        bool shareBusy = false;
        bool isTutor = false;
        bool annotating = false;
    };

    explicit MiniCallPanel(Actions actions, QWidget* parent = nullptr);

    void setState(const State& state);

    // The tap target of a control by name: "mic", "cam", "annotate", "stopShare", "expand",
    // "collapse" or "leave".
    PressScale* control(const QString& name) const;
    QWidget* header() const { return headerRow; }
    QScrollArea* tileStrip() const { return strip; }
    QList<QWidget*> tileViews() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildTiles(const QList<MiniTileData>& tiles);
    void fitSharingText();

    Actions actions;
    QWidget* headerRow;
    QScrollArea* strip;
    QWidget* stripContent;
    QHBoxLayout* stripRow;
    QLabel* sharing;
    QList<MiniTileData> shownTiles;
};

// How a round control of the panel looks, for the controls and their tests.
class MiniButtonFace : public QWidget {
    Q_OBJECT

public:
    enum class Look { Active, Inactive, Fixed, Small, Pill };

    explicit MiniButtonFace(QWidget* parent = nullptr);

    void set(char32_t glyph, Look look, const QString& text = QString(), qreal opacity = 1.0);
    char32_t glyph() const { return icon; }
    Look look() const { return style; }
    qreal opacity() const { return alpha; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t icon = 0;
    Look style = Look::Inactive;
    QString text;
    qreal alpha = 1.0;
};
