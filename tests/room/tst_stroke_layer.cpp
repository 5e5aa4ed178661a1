#include "app/room/stroke_layer.h"

#include <QtTest>
#include <cmath>

namespace {

const QSize layerSize(240, 160);
const QRectF content(0, 0, 240, 160);

AnnotStroke wave(int n, QString drawer = QStringLiteral("tina"), QString color = QStringLiteral("#3366FF"))
{
    AnnotStroke stroke{drawer + QStringLiteral(":%1").arg(n), drawer, color, 0.02, {}};
    for (int p = 0; p <= 60; ++p) {
        const double x = p / 60.0;
        stroke.points.append(StrokePoint{x, 0.1 + 0.04 * n + 0.05 * std::sin(x * 20 + n)});
    }
    return stroke;
}

QList<AnnotStroke> board(int count)
{
    QList<AnnotStroke> strokes;
    for (int n = 0; n < count; ++n)
        strokes.append(wave(n, n % 3 == 0 ? QStringLiteral("sam") : QStringLiteral("tina"),
                            n % 2 ? QStringLiteral("#3366FF") : QStringLiteral("#F5C542")));
    return strokes;
}

QImage freshPicture(const QList<AnnotStroke>& strokes)
{
    StrokeLayer layer;
    return layer.picture(strokes, content, layerSize, 1).copy();
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

}  // namespace

class TestStrokeLayer : public QObject {
    Q_OBJECT

private slots:
    // After any change the kept picture, redrawn only where things changed, is the picture
    // drawn anew from the strokes: nothing removed lingers, nothing under it goes missing,
    // and the order of strokes holds.
    void changesGiveTheFreshPicture_data()
    {
        QTest::addColumn<QList<AnnotStroke>>("before");
        QTest::addColumn<QList<AnnotStroke>>("after");
        QTest::addColumn<int>("tolerance");
        const QList<AnnotStroke> full = board(12);

        QList<AnnotStroke> dropped = full.mid(1);
        dropped.append(wave(12));
        QTest::newRow("oldest dropped for a new stroke") << full << dropped << 0;

        QList<AnnotStroke> cleared = full;
        cleared.removeIf([](const AnnotStroke& stroke) { return stroke.userId == QStringLiteral("sam"); });
        QTest::newRow("one drawer's strokes cleared") << full << cleared << 0;

        QList<AnnotStroke> changed = full;
        changed[4].points = wave(9).points;
        QTest::newRow("a stroke under others changed") << full << changed << 0;

        QList<AnnotStroke> recoloured = full;
        recoloured[5].color = QStringLiteral("#FF0000");
        QTest::newRow("a stroke under others recoloured") << full << recoloured << 0;

        QList<AnnotStroke> grewUnder = full;
        grewUnder[3].points.append(StrokePoint{0.5, 0.9});
        QTest::newRow("a stroke under others grew") << full << grewUnder << 0;

        QList<AnnotStroke> inserted = full;
        inserted.insert(2, wave(20, QStringLiteral("ria")));
        QTest::newRow("a stroke added under kept ones") << full << inserted << 0;

        QList<AnnotStroke> reordered = full;
        reordered.swapItemsAt(1, 7);
        QTest::newRow("strokes in another order") << full << reordered << 0;

        QTest::newRow("everything cleared") << full << QList<AnnotStroke>{} << 0;

        // The new part of the top stroke is drawn over its end, whose edge pixels then take
        // a little more colour than one pass would give.
        QList<AnnotStroke> grewOnTop = full;
        grewOnTop.last().points.append({StrokePoint{0.9, 0.8}, StrokePoint{0.7, 0.85}});
        QTest::newRow("the top stroke grew") << full << grewOnTop << 96;
    }

    void changesGiveTheFreshPicture()
    {
        QFETCH(QList<AnnotStroke>, before);
        QFETCH(QList<AnnotStroke>, after);
        QFETCH(int, tolerance);
        StrokeLayer layer;
        layer.picture(before, content, layerSize, 1);
        const QImage kept = layer.picture(after, content, layerSize, 1).copy();
        const int difference = largestDifference(kept, freshPicture(after));
        QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
    }

    // A stroke that went away is gone from every pixel, even where a long straight segment
    // crosses tiles that none of its points lie in.
    void aLongSegmentLeavesNoTrace()
    {
        const AnnotStroke diagonal{QStringLiteral("tina:d"), QStringLiteral("tina"), QStringLiteral("#000000"), 0.03,
                                   {StrokePoint{0, 0}, StrokePoint{1, 1}}};
        StrokeLayer layer;
        layer.picture({diagonal, wave(1)}, content, layerSize, 1);
        const QImage kept = layer.picture({wave(1)}, content, layerSize, 1).copy();
        QCOMPARE(largestDifference(kept, freshPicture({wave(1)})), 0);
        QCOMPARE(qAlpha(kept.pixel(120, 80)), 0);
    }

    // Another size, pixel ratio or picture area draws everything anew in the new place.
    void aNewPlaceRedrawsEverything()
    {
        const QList<AnnotStroke> strokes = board(4);
        StrokeLayer layer;
        layer.picture(strokes, content, layerSize, 1);
        const QImage doubled = layer.picture(strokes, content, layerSize * 2, 2).copy();
        QCOMPARE(doubled.size(), layerSize * 2);
        QCOMPARE(doubled.devicePixelRatio(), 2.0);
        StrokeLayer fresh;
        QCOMPARE(largestDifference(doubled, fresh.picture(strokes, content, layerSize * 2, 2)), 0);

        const QImage moved = layer.picture(strokes, QRectF(40, 0, 160, 160), layerSize, 1).copy();
        for (int y = 0; y < moved.height(); ++y)
            QCOMPARE(qAlpha(moved.pixel(20, y)), 0);
    }

    // Rasters that draw bands of rows of one picture, each with its own coverage marks, give
    // the picture one raster gives: a line crossing a band's edge, doubling back over itself
    // and ending on it is covered once, on both sides of every edge.
    void bandsDrawTheWholePicture()
    {
        const QList<QPointF> line{{10, 10}, {200, 75.5}, {30, 70.5}, {220, 150}, {120, 41}};
        const auto drawn = [&](const QList<QRect>& bands) {
            QImage picture(layerSize, QImage::Format_ARGB32_Premultiplied);
            picture.fill(0x40102030);
            std::vector<StrokeRaster> rasters(std::size_t(bands.size()));
            for (qsizetype i = 0; i < bands.size(); ++i)
                rasters[std::size_t(i)].begin(&picture, bands[i]);
            for (StrokeRaster& raster : rasters)
                raster.drawPolyline(line, 6.3, 0xFFCC3311);
            return picture;
        };
        const QImage whole = drawn({QRect(QPoint(0, 0), layerSize)});
        const QImage banded = drawn({QRect(0, 0, 240, 41), QRect(0, 41, 240, 30), QRect(0, 71, 240, 5),
                                     QRect(0, 76, 240, 84)});
        QCOMPARE(largestDifference(banded, whole), 0);
        QVERIFY(qAlpha(whole.pixel(120, 41)) > 0x40);
    }

    // Points that change the picture by less than the tolerance go; corners and ends stay.
    void simplifiesOnlyWhatDoesNotShow_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QPointF>>("kept");
        const double nan = qQNaN();
        QTest::newRow("straight run") << QList<QPointF>{{0, 0}, {1, 0.01}, {2, 0}, {3, -0.01}, {4, 0}}
                                      << QList<QPointF>{{0, 0}, {4, 0}};
        QTest::newRow("corner") << QList<QPointF>{{0, 0}, {5, 0}, {5, 5}} << QList<QPointF>{{0, 0}, {5, 0}, {5, 5}};
        QTest::newRow("turning back") << QList<QPointF>{{0, 0}, {10, 0}, {4, 0}}
                                      << QList<QPointF>{{0, 0}, {10, 0}, {4, 0}};
        QTest::newRow("repeats and NaN") << QList<QPointF>{{1, 1}, {1, 1}, {nan, 2}, {1, 1}, {3, 1}}
                                         << QList<QPointF>{{1, 1}, {3, 1}};
        QTest::newRow("one point") << QList<QPointF>{{2, 2}} << QList<QPointF>{{2, 2}};
    }

    void simplifiesOnlyWhatDoesNotShow()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QPointF>, kept);
        QCOMPARE(simplifiedLine(points, 0.125), kept);
    }
};

QTEST_MAIN(TestStrokeLayer)
#include "tst_stroke_layer.moc"
