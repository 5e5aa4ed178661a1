#include "platform/rtc/video_view.h"

#include <QPainter>

namespace rtc {

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setTrack(std::shared_ptr<VideoTrack> track)
{
    if (track == shown)
        return;
    QObject::disconnect(frames);
    shown = std::move(track);
    picture = {};
    if (shown) {
        picture = shown->currentFrame();
        frames = QObject::connect(shown.get(), &VideoTrack::frameChanged, this, [this](const QImage& frame) {
            picture = frame;
            update();
        });
    }
    update();
}

void VideoView::setFit(Fit fit)
{
    fitMode = fit;
    update();
}

void VideoView::setMirrored(bool mirrored)
{
    mirror = mirrored;
    update();
}

QRectF VideoView::pictureRect() const
{
    if (picture.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF scaled = QSizeF(picture.size())
                              .scaled(size(), fitMode == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    if (mirror) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(pictureRect(), picture);
}

}  // namespace rtc
