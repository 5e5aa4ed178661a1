// Room data messages and the annotation board, each against a baseline in the same run:
// encoding and decoding chat and annotation packets against Qt's own JSON of the same
// packet, and the stroke layer over a board of 200 strokes of 500 points against Qt's
// antialiased polyline drawing of that board.

#include "app/room/room_protocol.h"
#include "app/screens/home/annotation_overlay.h"
#include "bench/quick_mode.h"
#include "bench/side_by_side.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <cmath>

namespace {

const int rounds = bench::fullOrQuick(9, 1);
const QSize layerSize(1180, 820);
constexpr double pictureAspect = 16.0 / 9;

ChatMsg sampleChat()
{
    return ChatMsg{QStringLiteral("student-1-1700000000123000"),
                   QStringLiteral("Could you go over the second example again? ქართული ტექსტიც."), 1700000000123};
}

// What a drawing tutor sends most: an append of four packed points.
AnnotAppendMsg sampleAppend()
{
    return AnnotAppendMsg{QStringLiteral("lq0x1abc"),
                          {StrokePoint::packed(0.1234, 0.5678), StrokePoint::packed(0.1241, 0.5669),
                           StrokePoint::packed(0.1249, 0.5661), StrokePoint::packed(0.1256, 0.5652)}};
}

template <typename Work>
double microsecondsEach(int times, Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < times; ++i)
        work();
    return double(clock.nsecsElapsed()) / 1e3 / times;
}

template <typename Work>
double milliseconds(Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

void measureMessage(const char* name, const RoomMsg& message)
{
    const int times = bench::fullOrQuick(20'000, 100);
    const QByteArray packet = *encodeRoomMsg(message);
    volatile qsizetype sink = 0;
    const QString encodeName = QStringLiteral("encode %1 packet").arg(QLatin1String(name));
    bench::report(qPrintable(encodeName),
                  bench::sideBySide(
                      rounds, [&] { return microsecondsEach(times, [&] { sink = sink + encodeRoomMsg(message)->size(); }); },
                      [&] {
                          const QJsonObject object = QJsonDocument::fromJson(packet).object();
                          return microsecondsEach(times, [&] {
                              sink = sink + QJsonDocument(object).toJson(QJsonDocument::Compact).size();
                          });
                      }),
                  "us", "QJsonDocument writing the same object", "none");
    const QString decodeName = QStringLiteral("decode %1 packet").arg(QLatin1String(name));
    bench::report(qPrintable(decodeName),
                  bench::sideBySide(
                      rounds, [&] { return microsecondsEach(times, [&] { sink = sink + decodeRoomMsg(packet)->index(); }); },
                      [&] {
                          return microsecondsEach(times, [&] {
                              sink = sink + QJsonDocument::fromJson(packet).object().size();
                          });
                      }),
                  "us", "QJsonDocument parsing the same packet", "none");
}

AnnotStroke waveStroke(int key, int row)
{
    AnnotStroke stroke{QStringLiteral("tutor:%1").arg(key), QStringLiteral("tutor"), QStringLiteral("#F5C542"), 0.004, {}};
    for (int p = 0; p < 500; ++p) {
        const double x = p / 499.0;
        stroke.points.append(StrokePoint::packed(x, (row + 0.5) / 200 + 0.02 * std::sin(x * 40 + row)));
    }
    return stroke;
}

// A line across the whole picture from one side to the other, sloping more or less and
// crossing the others: drawing out a diagram, underlining across a slide.
AnnotStroke crossingStroke(int key, int row)
{
    AnnotStroke stroke{QStringLiteral("tutor:%1").arg(key), QStringLiteral("tutor"), QStringLiteral("#F5C542"), 0.004, {}};
    const double from = (row + 0.5) / 200;
    for (int p = 0; p < 500; ++p) {
        const double x = p / 499.0;
        stroke.points.append(StrokePoint::packed(x, from + (1 - 2 * from) * x + 0.003 * std::sin(x * 90 + row)));
    }
    return stroke;
}

using StrokeMaker = AnnotStroke (*)(int key, int row);

// 200 strokes of 500 points each.
QList<AnnotStroke> fullBoard(StrokeMaker make = waveStroke)
{
    QList<AnnotStroke> strokes;
    for (int s = 0; s < 200; ++s)
        strokes.append(make(s, s));
    return strokes;
}

QImage paintFrame(AnnotationOverlay& layer)
{
    QImage frame(layer.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    layer.render(&frame, {}, {}, QWidget::DrawChildren);
    return frame;
}

// The board as Qt draws it without a kept picture: every stroke an antialiased polyline.
double qtPolylineFrame(const QList<AnnotStroke>& strokes)
{
    QImage frame(layerSize, QImage::Format_ARGB32_Premultiplied);
    return milliseconds([&] {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        StrokePainter(strokes, contentRect(layerSize, pictureAspect)).paint(painter);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    measureMessage("chat", sampleChat());
    measureMessage("annotation append", sampleAppend());

    // The tutor draws on a full board: the first frame of each new stroke drops the oldest,
    // then the stroke grows a point a frame. Ours is the slowest frame of a stroke of 40.
    const auto measureDrawing = [](const char* what, StrokeMaker make) {
        QList<AnnotStroke> strokes = fullBoard(make);
        AnnotationOverlay overlay(strokes, false, pictureAspect, {});
        overlay.resize(layerSize);
        paintFrame(overlay);
        int next = 200;
        const auto slowestFrameOfAStroke = [&] {
            double slowest = 0;
            strokes.removeFirst();
            strokes.append(make(next, next % 200));
            AnnotStroke& drawn = strokes.last();
            const QList<StrokePoint> path = drawn.points;
            drawn.points = {path.first()};
            ++next;
            for (int frame = 1; frame <= 40; ++frame) {
                overlay.setStrokes(strokes);
                slowest = std::max(slowest, milliseconds([&] { paintFrame(overlay); }));
                drawn.points.append(path[frame * 12]);
            }
            return slowest;
        };
        bench::report(what, bench::sideBySide(rounds, slowestFrameOfAStroke, [&] { return qtPolylineFrame(strokes); }),
                      "ms", "the board drawn with Qt's antialiased polyline", "< 8 ms every frame");
    };
    measureDrawing("slowest frame while drawing a new stroke on a full board of waves (oldest dropped)", waveStroke);
    measureDrawing("slowest frame while drawing a new stroke on a full board of crossing lines (oldest dropped)",
                   crossingStroke);

    // A full redraw: the first frame of a board, or one after a resize or a clear.
    const QList<AnnotStroke> board = fullBoard();
    const auto fullRedraw = [&] {
        AnnotationOverlay fresh(board, false, pictureAspect, {});
        fresh.resize(layerSize);
        return milliseconds([&] { paintFrame(fresh); });
    };
    bench::report("full redraw of a board of 200 strokes of 500 points",
                  bench::sideBySide(rounds, fullRedraw, [&] { return qtPolylineFrame(board); }), "ms",
                  "the board drawn with Qt's antialiased polyline", "< 30 ms");
    return 0;
}
