// Draws the welcome screen's pictures in the brand colours: three slide illustrations, the
// background texture and the two button icons.
//   mivora-splash-art OUTDIR
// The pictures are assets of the application module; this program is run by hand when the
// art changes, and its output is committed. They are written with every row unfiltered: the
// welcome screen decodes them while the program starts, and unfiltered rows of this flat art
// both compress smaller and decode in about half the time of the adaptive filters
// (un-filtering is most of a filtered picture's decoding).

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>
#include <png.h>

namespace {

const QColor brand(0x28, 0x43, 0xCE);
const QColor brandDark(0x16, 0x29, 0x8A);
const QColor brandTint(0xE5, 0xE9, 0xFB);
const QColor brandSoft(0x8F, 0xA0, 0xF0);
const QColor sun(0xFF, 0xD1, 0x66);
const QColor coral(0xF0, 0x6A, 0x5E);
const QColor white(Qt::white);

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

void sparkle(QPainter& p, QPointF centre, qreal radius, const QColor& colour)
{
    QPainterPath star;
    const qreal waist = radius * 0.28;
    star.moveTo(centre.x(), centre.y() - radius);
    star.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    star.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    star.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    star.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(star);
}

void disc(QPainter& p, QPointF centre, qreal radius, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
}

// Two big friendly eyes looking up and to the side: "look around first".
void drawEyes(QPainter& p, QSize size)
{
    const qreal s = size.width() / 800.0;
    p.scale(s, s);
    disc(p, {400, 430}, 330, withAlpha(white, 30));
    disc(p, {400, 430}, 250, withAlpha(white, 26));

    for (const qreal cx : {268.0, 532.0}) {
        // a soft shadow under the eye
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(brandDark, 90));
        p.drawEllipse(QPointF(cx + 8, 476), 118, 148);
        p.setBrush(white);
        p.drawEllipse(QPointF(cx, 462), 118, 148);
        // iris and pupil look up and to the right
        const QPointF iris(cx + 34, 420);
        p.setBrush(brand);
        p.drawEllipse(iris, 66, 66);
        p.setBrush(brandDark);
        p.drawEllipse(iris + QPointF(6, -4), 36, 36);
        p.setBrush(white);
        p.drawEllipse(iris + QPointF(-16, -22), 16, 16);
        p.drawEllipse(iris + QPointF(22, 18), 7, 7);
        // eyebrow
        QPen brow(white, 26, Qt::SolidLine, Qt::RoundCap);
        p.setPen(brow);
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(cx - 84, 268);
        arc.quadTo(cx, 214, cx + 84, 256);
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
    }
    sparkle(p, {118, 226}, 34, sun);
    sparkle(p, {690, 180}, 24, white);
    sparkle(p, {700, 660}, 30, withAlpha(white, 200));
    disc(p, {140, 640}, 12, withAlpha(white, 180));
}

void person(QPainter& p, QRectF tile, const QColor& head, const QColor& body)
{
    const QPointF c = tile.center();
    const qreal r = tile.height() * 0.17;
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    QPainterPath shoulders;
    const qreal w = tile.height() * 0.62;
    shoulders.addRoundedRect(QRectF(c.x() - w / 2, c.y() + r * 0.9, w, tile.bottom() - (c.y() + r * 0.9) + r),
                             w / 2.4, w / 2.4);
    p.save();
    p.setClipRect(tile);
    p.drawPath(shoulders);
    p.restore();
    p.setBrush(head);
    p.drawEllipse(QPointF(c.x(), c.y() - r * 0.35), r, r);
}

// A laptop with a live video call: the tutor's tile, a small self view, call controls and
// a chat bubble.
void drawVideoCall(QPainter& p, QSize size)
{
    const qreal s = size.width() / 800.0;
    p.scale(s, s);
    disc(p, {400, 400}, 340, withAlpha(white, 26));

    // laptop shadow, lid and base
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(brandDark, 110));
    p.drawRoundedRect(QRectF(124, 206, 560, 380), 34, 34);
    p.setBrush(brandDark);
    p.drawRoundedRect(QRectF(112, 190, 576, 384), 34, 34);
    p.setBrush(white);
    p.drawRoundedRect(QRectF(80, 574, 640, 40), 20, 20);
    p.setBrush(brandTint);
    p.drawRoundedRect(QRectF(340, 574, 120, 16), 8, 8);

    // the screen: tutor's tile
    const QRectF screen(136, 214, 528, 336);
    p.setBrush(brandTint);
    p.drawRoundedRect(screen, 20, 20);
    person(p, screen.adjusted(0, 30, 0, 0), QColor(0xF6, 0xC9, 0xA8), brand);

    // self view
    const QRectF self(500, 404, 140, 104);
    p.setBrush(white);
    p.drawRoundedRect(self.adjusted(-6, -6, 6, 6), 18, 18);
    p.setBrush(QColor(0xFF, 0xF1, 0xD6));
    p.drawRoundedRect(self, 14, 14);
    person(p, self.adjusted(0, 12, 0, 0), QColor(0xC8, 0x8D, 0x6A), coral);

    // call controls
    disc(p, {310, 516}, 22, white);
    disc(p, {370, 516}, 22, white);
    disc(p, {430, 516}, 22, coral);
    p.setBrush(brand);
    p.drawRoundedRect(QRectF(303, 503, 14, 20), 7, 7);   // microphone
    p.drawRoundedRect(QRectF(358, 508, 18, 16), 4, 4);   // camera body
    QPolygonF lens({{376, 512}, {384, 507}, {384, 525}, {376, 520}});
    p.drawPolygon(lens);
    p.setBrush(white);
    p.drawRoundedRect(QRectF(418, 512, 24, 8), 4, 4);    // hang up

    // chat bubble
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(70, 96, 200, 92), 30, 30);
    bubble.moveTo(120, 180);
    bubble.lineTo(106, 224);
    bubble.lineTo(160, 184);
    p.setBrush(white);
    p.drawPath(bubble.simplified());
    for (int i = 0; i < 3; ++i)
        disc(p, {124.0 + i * 46, 142}, 11, i == 1 ? brandSoft : brand);

    sparkle(p, {700, 140}, 32, sun);
    sparkle(p, {730, 300}, 18, white);
    disc(p, {620, 120}, 10, withAlpha(white, 200));
}

// A bold arrow climbing over rising bars: "grow with every lesson".
void drawArrow(QPainter& p, QSize size)
{
    const qreal s = size.width() / 800.0;
    p.scale(s, s);
    disc(p, {400, 420}, 340, withAlpha(white, 26));

    // bars
    p.setPen(Qt::NoPen);
    const qreal base = 700;
    const QList<QPair<qreal, qreal>> bars{{150, 170}, {300, 290}, {450, 410}, {600, 520}};
    for (const auto& [x, h] : bars) {
        p.setBrush(withAlpha(brandDark, 120));
        p.drawRoundedRect(QRectF(x + 10, base - h + 10, 96, h), 22, 22);
        p.setBrush(x == 600 ? white : brandTint);
        p.drawRoundedRect(QRectF(x, base - h, 96, h), 22, 22);
    }
    p.setBrush(white);
    p.drawRoundedRect(QRectF(90, base - 6, 640, 20), 10, 10);

    // the arrow: a thick curve ending in a rounded head
    QPainterPath curve;
    curve.moveTo(110, 520);
    curve.cubicTo(260, 520, 330, 330, 470, 300);
    curve.cubicTo(560, 280, 600, 230, 640, 170);
    QPen shadow(withAlpha(brandDark, 130), 54, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setBrush(Qt::NoBrush);
    p.setPen(shadow);
    p.drawPath(curve.translated(10, 12));
    QPen stroke(sun, 54, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.drawPath(curve);

    // head pointing along the end of the curve
    const QPointF tip(700, 84);
    const qreal angle = std::atan2(170.0 - 84.0, 640.0 - 700.0);  // from tip back along the curve
    auto at = [&](qreal length, qreal turn) {
        return tip + QPointF(std::cos(angle + turn) * length, std::sin(angle + turn) * length);
    };
    QPolygonF head({tip, at(150, 0.55), at(150, -0.55)});
    p.setPen(QPen(sun, 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(sun);
    p.drawPolygon(head);

    sparkle(p, {150, 180}, 36, white);
    sparkle(p, {250, 300}, 18, withAlpha(white, 200));
    disc(p, {720, 320}, 12, withAlpha(white, 190));
}

// Soft light shapes laid over the screen's gradient.
void drawBackground(QPainter& p, QSize size)
{
    const qreal w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    QRadialGradient upper(QPointF(w * 0.85, h * 0.1), w * 0.45);
    upper.setColorAt(0, withAlpha(brandSoft, 90));
    upper.setColorAt(1, withAlpha(brandSoft, 0));
    p.setBrush(upper);
    p.drawRect(QRectF(0, 0, w, h));
    QRadialGradient lower(QPointF(w * 0.1, h * 0.95), w * 0.5);
    lower.setColorAt(0, withAlpha(white, 40));
    lower.setColorAt(1, withAlpha(white, 0));
    p.setBrush(lower);
    p.drawRect(QRectF(0, 0, w, h));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(white, 22), 2));
    for (int ring = 0; ring < 5; ++ring)
        p.drawEllipse(QPointF(w * 0.92, h * 0.78), 120.0 + ring * 70, 120.0 + ring * 70);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(white, 34));
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 8; ++col)
            p.drawEllipse(QPointF(w * 0.06 + col * 26, h * 0.14 + row * 26), 3.2, 3.2);
    }
}

void strokeStyle(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// An arrow entering a door frame, drawn for a white button with a brand-blue label.
void drawLoginIcon(QPainter& p, QSize size)
{
    p.scale(size.width() / 96.0, size.height() / 96.0);
    strokeStyle(p, brand);
    QPainterPath frame;
    frame.moveTo(56, 14);
    frame.lineTo(74, 14);
    frame.quadTo(82, 14, 82, 22);
    frame.lineTo(82, 74);
    frame.quadTo(82, 82, 74, 82);
    frame.lineTo(56, 82);
    p.drawPath(frame);
    p.drawLine(QPointF(16, 48), QPointF(60, 48));
    QPainterPath head;
    head.moveTo(44, 32);
    head.lineTo(60, 48);
    head.lineTo(44, 64);
    p.drawPath(head);
}

// A person with a plus sign, drawn for the blue button with a white label.
void drawRegisterIcon(QPainter& p, QSize size)
{
    p.scale(size.width() / 96.0, size.height() / 96.0);
    strokeStyle(p, white);
    p.drawEllipse(QPointF(38, 32), 15, 15);
    QPainterPath body;
    body.moveTo(12, 82);
    body.cubicTo(12, 64, 24, 56, 38, 56);
    body.cubicTo(52, 56, 64, 64, 64, 82);
    p.drawPath(body);
    p.drawLine(QPointF(78, 30), QPointF(78, 54));
    p.drawLine(QPointF(66, 42), QPointF(90, 42));
}

// Writes `image` as an 8-bit RGBA PNG with unfiltered rows and the picture's resolution.
bool writeUnfilteredPng(const QImage& image, const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, png_uint_32(rgba.dotsPerMeterX()), png_uint_32(rgba.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        for (int y = 0; y < rgba.height(); ++y)
            png_write_row(png, rgba.constScanLine(y));
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

bool render(const QString& folder, const QString& name, QSize size, const std::function<void(QPainter&, QSize)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, size);
    }
    const QString path = QDir(folder).filePath(name);
    if (!writeUnfilteredPng(image, path)) {
        std::fprintf(stderr, "splash-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("splash-art: wrote %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mivora-splash-art OUTDIR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QSize slide(800, 800);
    bool ok = render(folder, "splash-eyes.png", slide, drawEyes);
    ok = render(folder, "splash-video.png", slide, drawVideoCall) && ok;
    ok = render(folder, "splash-arrow.png", slide, drawArrow) && ok;
    ok = render(folder, "splash-bg.png", QSize(1600, 1100), drawBackground) && ok;
    ok = render(folder, "splash-ic-login.png", QSize(96, 96), drawLoginIcon) && ok;
    ok = render(folder, "splash-ic-register.png", QSize(96, 96), drawRegisterIcon) && ok;
    return ok ? 0 : 1;
}
