#include "platform/rtc/video_frames.h"

#include <QBuffer>

namespace rtc {

QByteArray encodeJpegFrame(const QImage& picture, QSize maxSize, int quality)
{
    if (picture.isNull())
        return {};
    QImage sent = picture;
    if (maxSize.isValid() && (sent.width() > maxSize.width() || sent.height() > maxSize.height()))
        sent = sent.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sent.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality);
    return bytes;
}

QImage decodeJpegFrame(const QByteArray& jpeg)
{
    QImage picture;
    picture.loadFromData(jpeg, "JPEG");
    return picture;
}

}  // namespace rtc
