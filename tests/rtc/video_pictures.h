/*
 * Draws the test pictures for video encoding and measures how well they survive it. The picture
 * index drives the motion, colours, noise, scrolling and caret, so a test can redraw any picture
 * by its number. TrackShape ties one kind of picture to the size, rate and bit rate cap it is
 * encoded with, and psnr compares a drawn picture with its decoded counterpart.
 */
#pragma once

#include "app/theme/fonts.h"
#include "platform/rtc/video_codec.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>

// Pictures that cost what real ones do to encode, the same for every run.
namespace video_pictures {

// A camera's view: soft gradients, a shape that moves and a little sensor noise.
inline QImage camera(int index, QSize size = QSize(1280, 720))
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, size.width(), size.height());
    // The hue turns by 2 degrees per picture and repeats after 180, so the background keeps
    // changing too.
    sky.setColorAt(0, QColor::fromHsv((index * 2) % 360, 90, 220));
    sky.setColorAt(1, QColor::fromHsv((index * 2 + 120) % 360, 120, 120));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(240, 200, 160));
    painter.setPen(Qt::NoPen);
    // One full swing takes 2 * pi * 15, about 94 pictures, with the centre moving between 25% and
    // 75% of the width.
    const double phase = index / 15.0;
    painter.drawEllipse(QPointF(size.width() * (0.5 + 0.25 * std::sin(phase)), size.height() * 0.5), size.height() * 0.2,
                        size.height() * 0.25);
    // Painting has to end before the pixels are written directly through scanLine.
    painter.end();
    // Seeded by the index: neighbouring pictures get different noise, yet each is repeatable.
    QRandomGenerator noise{quint32(index)};
    for (int row = 0; row < size.height(); row += 1) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
        // Touches every seventh pixel, from a random start of 0 to 6 in each row so that the noise
        // forms no vertical stripes.
        for (int column = int(noise.bounded(7)); column < size.width(); column += 7) {
            // Ranges from -8 to 8 and is added to all three colours alike, clamped to 0..255.
            const int shift = int(noise.bounded(17)) - 8;
            const QRgb pixel = line[column];
            line[column] = qRgb(qBound(0, qRed(pixel) + shift, 255), qBound(0, qGreen(pixel) + shift, 255),
                                qBound(0, qBlue(pixel) + shift, 255));
        }
    }
    return picture;
}

// A tutor's shared screen: a page of text that scrolls a line now and then, a caret that
// blinks.
inline QImage textScreen(int index, QSize size = QSize(1920, 1080))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width(), 48), QColor(40, 67, 206));
    QFont font(fonts::uiFamily);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    const int scrolled = index / 15;
    // Baselines are 26 pixels apart from 70 down; a height of 1080 gives 39 lines.
    for (int line = 0; line * 26 + 70 < size.height(); ++line) {
        // The text depends only on line + scrolled, so after 15 pictures each line reappears one
        // row higher, as in a real scroll. For a sum of 3 it reads x^5 and 5x^4.
        painter.drawText(40, 70 + line * 26,
                         QStringLiteral("%1. The derivative of x^%2 is %2x^%3; worked example %4 of the lesson, step by step.")
                             .arg(line + scrolled)
                             .arg((line + scrolled) % 9 + 2)
                             .arg((line + scrolled) % 9 + 1)
                             .arg((line + scrolled) * 7 % 31));
    }
    // The caret shows in pictures 0 to 7 of each 15 and is hidden in 8 to 14.
    if (index % 15 < 8)
        painter.fillRect(QRect(40, size.height() - 60, 2, 22), Qt::black);
    return picture;
}

// The lesson's two video tracks and what they show.
struct TrackShape {
    const char* name;
    QSize size;
    int frameRate;
    int maxBitrate;
    bool screen;

    QImage picture(int index) const { return screen ? textScreen(index, size) : camera(index, size); }
    // Filled by position, so the order must match the members of VideoEncoderSettings.
    rtc::VideoEncoderSettings settings() const { return {frameRate, maxBitrate, screen}; }
};

inline const TrackShape cameraTrack{"camera 1280x720 at 30 frames/s", QSize(1280, 720), 30, 1'700'000, false};
inline const TrackShape shareTrack{"share 1920x1080 at 15 frames/s", QSize(1920, 1080), 15, 2'500'000, true};

// Peak signal-to-noise ratio of `decoded` against `source` over the three colours, in dB.
inline double psnr(const QImage& source, const QImage& decoded)
{
    const QImage a = source.convertToFormat(QImage::Format_RGB32);
    // Stretched to exactly the source's size, so both images can be walked with the same row and
    // column.
    const QImage b = decoded.convertToFormat(QImage::Format_RGB32).scaled(a.size());
    // A double, because a 1920x1080 picture can add up to about 4e11, beyond an int.
    double squares = 0;
    for (int row = 0; row < a.height(); ++row) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(row));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(row));
        for (int column = 0; column < a.width(); ++column) {
            const int dr = qRed(left[column]) - qRed(right[column]);
            const int dg = qGreen(left[column]) - qGreen(right[column]);
            const int db = qBlue(left[column]) - qBlue(right[column]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double meanSquare = squares / (3.0 * a.width() * a.height());
    // Identical pictures would divide by zero and get 99 dB instead. A mean square of 65.025 gives
    // 10 * log10(1000) = 30 dB.
    return meanSquare <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

}  // namespace video_pictures
