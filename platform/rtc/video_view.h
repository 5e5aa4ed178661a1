#pragma once

#include "platform/rtc/track.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace rtc {

// Draws one video track's latest frame. Contain shows the whole picture (bars around
// it); Cover fills the widget and crops. Mirrored flips left and right (the local
// camera only: others see the picture as it is).
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Contain, Cover };

    explicit VideoView(QWidget* parent = nullptr);

    void setTrack(std::shared_ptr<VideoTrack> track);
    std::shared_ptr<VideoTrack> track() const { return shown; }
    void setFit(Fit fit);
    Fit fit() const { return fitMode; }
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirror; }

    // Where the picture is drawn, in widget coordinates (empty with no frame).
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<VideoTrack> shown;
    QMetaObject::Connection frames;
    QImage picture;
    Fit fitMode = Fit::Contain;
    bool mirror = false;
};

}  // namespace rtc
