#pragma once

#include <QByteArray>
#include <QImage>

namespace rtc {

// A picture in the video codec's own form: 8-bit Y, U and V planes one after another, the
// colour planes at half the width and height (BT.601, studio range). Sizes are even, as
// the codec's colour planes need.
struct I420Picture {
    int width = 0;
    int height = 0;
    QByteArray planes;

    bool isNull() const { return planes.isEmpty(); }
    uchar* y() { return reinterpret_cast<uchar*>(planes.data()); }
    uchar* u() { return y() + width * height; }
    uchar* v() { return u() + (width / 2) * (height / 2); }
};

// The picture scaled down (never up) to fit `maxSize`, its size rounded down to even;
// null for a null picture or one smaller than 2 x 2. Safe on any thread.
I420Picture toI420(const QImage& picture, QSize maxSize);

// The planes of a decoded picture (each with its own row stride) as an RGB32 image.
QImage fromI420(int width, int height, const uchar* y, int yStride, const uchar* u, int uStride, const uchar* v,
                int vStride);

}  // namespace rtc
