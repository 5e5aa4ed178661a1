#pragma once

#include <QImage>
#include <QVideoFrame>

namespace rtc {

// A BGRA video frame holding the picture (null frame for a null picture).
QVideoFrame videoFrameFromImage(const QImage& image);

// The frame's picture. Frames in a pixel format QImage shares are copied as they are,
// without Qt Multimedia's converter (which may set up GPU state in the calling thread):
// safe on any thread.
QImage imageOfFrame(const QVideoFrame& frame);

// The frame as JPEG, scaled down (never up) to fit `maxSize`; empty when the frame has
// no picture. Safe on any thread (the room runs it on the codec threads).
QByteArray encodeJpegFrame(const QVideoFrame& frame, QSize maxSize, int quality = 70);

// A JPEG picture as a frame; a null frame when it cannot be decoded. Safe on any thread.
QVideoFrame decodeJpegFrame(const QByteArray& jpeg);

}  // namespace rtc
