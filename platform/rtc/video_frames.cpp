#include "platform/rtc/video_frames.h"

#include <QBuffer>
#include <QVideoFrameFormat>
#include <cstring>

namespace rtc {

QVideoFrame videoFrameFromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // ARGB32 is stored B, G, R, A in memory on little-endian machines: BGRA8888.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(source.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int rowBytes = std::min<int>(frame.bytesPerLine(0), int(source.bytesPerLine()));
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), source.constScanLine(y), rowBytes);
    frame.unmap();
    return frame;
}

QImage imageOfFrame(const QVideoFrame& frame)
{
    const QImage::Format shared = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (shared == QImage::Format_Invalid)
        return frame.toImage();
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    QImage picture = QImage(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), shared).copy();
    mapped.unmap();
    return picture;
}

QByteArray encodeJpegFrame(const QVideoFrame& frame, QSize maxSize, int quality)
{
    QImage picture = imageOfFrame(frame);
    if (picture.isNull())
        return {};
    if (maxSize.isValid() && (picture.width() > maxSize.width() || picture.height() > maxSize.height()))
        picture = picture.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality);
    return bytes;
}

QVideoFrame decodeJpegFrame(const QByteArray& jpeg)
{
    QImage picture;
    picture.loadFromData(jpeg, "JPEG");
    return videoFrameFromImage(picture);
}

}  // namespace rtc
