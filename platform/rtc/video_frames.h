#pragma once

#include <QImage>
#include <QVideoFrame>

namespace rtc {

// A BGRA video frame holding the picture (null frame for a null picture).
QVideoFrame videoFrameFromImage(const QImage& image);

// The frame as JPEG, scaled down (never up) to fit `maxSize`; empty when the frame has
// no picture.
QByteArray encodeJpegFrame(const QVideoFrame& frame, QSize maxSize, int quality = 70);

}  // namespace rtc
