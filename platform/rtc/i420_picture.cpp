#include "platform/rtc/i420_picture.h"

#include <algorithm>

namespace rtc {

namespace {

uchar clamped(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

}  // namespace

I420Picture toI420(const QImage& picture, QSize maxSize)
{
    if (picture.isNull())
        return {};
    QImage source = picture;
    if (maxSize.isValid() && (source.width() > maxSize.width() || source.height() > maxSize.height()))
        source = source.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int width = source.width() & ~1;
    const int height = source.height() & ~1;
    if (width < 2 || height < 2)
        return {};
    source = source.convertToFormat(QImage::Format_RGB32);

    I420Picture out{width, height, QByteArray(width * height * 3 / 2, Qt::Uninitialized)};
    uchar* y = out.y();
    uchar* u = out.u();
    uchar* v = out.v();
    const int chromaWidth = width / 2;
    for (int row = 0; row < height; row += 2) {
        const auto* top = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        const auto* bottom = reinterpret_cast<const QRgb*>(source.constScanLine(row + 1));
        uchar* yTop = y + row * width;
        uchar* yBottom = yTop + width;
        for (int column = 0; column < width; column += 2) {
            int red = 0, green = 0, blue = 0;
            for (const auto& [line, yLine] : {std::pair{top, yTop}, std::pair{bottom, yBottom}}) {
                for (int step = 0; step < 2; ++step) {
                    const QRgb pixel = line[column + step];
                    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
                    yLine[column + step] = uchar(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                    red += r;
                    green += g;
                    blue += b;
                }
            }
            red = (red + 2) / 4;
            green = (green + 2) / 4;
            blue = (blue + 2) / 4;
            const int chroma = (row / 2) * chromaWidth + column / 2;
            u[chroma] = clamped(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
            v[chroma] = clamped(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
        }
    }
    return out;
}

QImage fromI420(int width, int height, const uchar* y, int yStride, const uchar* u, int uStride, const uchar* v,
                int vStride)
{
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        const uchar* yLine = y + row * yStride;
        const uchar* uLine = u + (row / 2) * uStride;
        const uchar* vLine = v + (row / 2) * vStride;
        for (int column = 0; column < width; ++column) {
            const int c = 298 * (yLine[column] - 16);
            const int d = uLine[column / 2] - 128;
            const int e = vLine[column / 2] - 128;
            line[column] = qRgb(clamped((c + 409 * e + 128) >> 8), clamped((c - 100 * d - 208 * e + 128) >> 8),
                                clamped((c + 516 * d + 128) >> 8));
        }
    }
    return out;
}

}  // namespace rtc
