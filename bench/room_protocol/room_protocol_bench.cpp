#include "app/screens/home/annotation_overlay.h"
#include "app/room/room_protocol.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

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

void encode(benchmark::State& state, const RoomMsg& message)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeRoomMsg(message));
    state.SetItemsProcessed(state.iterations());
}

void decode(benchmark::State& state, const RoomMsg& message)
{
    const QByteArray packet = *encodeRoomMsg(message);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRoomMsg(packet));
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeChat(benchmark::State& state) { encode(state, sampleChat()); }
void BM_DecodeChat(benchmark::State& state) { decode(state, sampleChat()); }
void BM_EncodeAnnotAppend(benchmark::State& state) { encode(state, sampleAppend()); }
void BM_DecodeAnnotAppend(benchmark::State& state) { decode(state, sampleAppend()); }

// 200 strokes of 500 points each: wavy lines across the whole picture.
QList<AnnotStroke> fullBoard()
{
    QList<AnnotStroke> strokes;
    for (int s = 0; s < 200; ++s) {
        AnnotStroke stroke{QStringLiteral("tutor:%1").arg(s), QStringLiteral("tutor"), QStringLiteral("#F5C542"), 0.004, {}};
        for (int p = 0; p < 500; ++p) {
            const double x = p / 499.0;
            stroke.points.append(StrokePoint::packed(x, (s + 0.5) / 200 + 0.02 * std::sin(x * 40 + s)));
        }
        strokes.append(stroke);
    }
    return strokes;
}

QImage paintFrame(AnnotationOverlay& layer)
{
    QImage frame(layer.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    layer.render(&frame, {}, {}, QWidget::DrawChildren);
    return frame;
}

// Frames while the tutor draws over a full board: the last stroke grows by a point a frame.
void BM_PaintFullBoardWhileDrawing(benchmark::State& state)
{
    QList<AnnotStroke> strokes = fullBoard();
    AnnotationOverlay layer(strokes, false, 16.0 / 9, {});
    layer.resize(1180, 820);
    paintFrame(layer);
    int step = 0;
    for (auto _ : state) {
        strokes.last().points.append(StrokePoint::packed(0.5 + 0.001 * (step % 400), 0.5));
        ++step;
        layer.setStrokes(strokes);
        benchmark::DoNotOptimize(paintFrame(layer));
    }
}

// The first frame of a full board, or one after a clear or a resize: every stroke is drawn.
void BM_PaintFullBoardFromScratch(benchmark::State& state)
{
    const QList<AnnotStroke> strokes = fullBoard();
    for (auto _ : state) {
        AnnotationOverlay layer(strokes, false, 16.0 / 9, {});
        layer.resize(1180, 820);
        benchmark::DoNotOptimize(paintFrame(layer));
    }
}

}  // namespace

BENCHMARK(BM_EncodeChat);
BENCHMARK(BM_DecodeChat);
BENCHMARK(BM_EncodeAnnotAppend);
BENCHMARK(BM_DecodeAnnotAppend);
BENCHMARK(BM_PaintFullBoardWhileDrawing)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaintFullBoardFromScratch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
