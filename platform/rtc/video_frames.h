#pragma once

#include <QByteArray>
#include <QImage>

namespace rtc {

// The picture as JPEG, scaled down (never up) to fit `maxSize`; empty for a null picture.
// Safe on any thread (the room runs it on the codec threads).
QByteArray encodeJpegFrame(const QImage& picture, QSize maxSize, int quality = 70);

// A JPEG picture; a null image when it cannot be decoded. Safe on any thread.
QImage decodeJpegFrame(const QByteArray& jpeg);

}  // namespace rtc
