#include "app/screens/home/annotation_overlay.h"

#include <QPainter>
#include <QPushButton>
#include <QtTest>
#include <limits>

namespace {

AnnotStroke strokeOf(QList<StrokePoint> points, QString color = QStringLiteral("#0000FF"), double width = 0.05)
{
    return AnnotStroke{QStringLiteral("tina:1"), QStringLiteral("tina"), color, width, points};
}

QImage paintedLayer(QSize size, QList<AnnotStroke> strokes, std::optional<double> aspect = {})
{
    AnnotationOverlay layer(std::move(strokes), false, aspect, {});
    layer.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layer.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Rows of column x with any paint, and the first and last of them.
struct Coverage {
    int rows = 0;
    int first = -1;
    int last = -1;
};

Coverage coverageOfColumn(const QImage& image, int x, int minAlpha = 1)
{
    Coverage coverage;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) >= minAlpha) {
            ++coverage.rows;
            coverage.last = y;
            if (coverage.first < 0)
                coverage.first = y;
        }
    }
    return coverage;
}

bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

const StrokePoint leftMiddle{0, 0.5};
const StrokePoint rightMiddle{1, 0.5};

}  // namespace

class TestAnnotationOverlay : public QObject {
    Q_OBJECT

private slots:
    void placesThePicture_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("hasAspect");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QRectF>("content");
        QTest::newRow("no aspect") << QSizeF(800, 600) << false << 0.0 << QRectF(0, 0, 800, 600);
        QTest::newRow("wide picture, letter-boxed") << QSizeF(1000, 1000) << true << 16.0 / 9 << QRectF(0, 218.75, 1000, 562.5);
        QTest::newRow("narrow picture, pillar-boxed") << QSizeF(1600, 900) << true << 4.0 / 3 << QRectF(200, 0, 1200, 900);
        QTest::newRow("same shape") << QSizeF(1600, 900) << true << 16.0 / 9 << QRectF(0, 0, 1600, 900);
        QTest::newRow("NaN aspect") << QSizeF(800, 600) << true << qQNaN() << QRectF(0, 0, 800, 600);
        QTest::newRow("infinite aspect") << QSizeF(800, 600) << true << qInf() << QRectF(0, 0, 800, 600);
        QTest::newRow("zero aspect") << QSizeF(800, 600) << true << 0.0 << QRectF(0, 0, 800, 600);
        QTest::newRow("negative aspect") << QSizeF(800, 600) << true << -1.0 << QRectF(0, 0, 800, 600);
        QTest::newRow("zero-sized layer") << QSizeF(0, 0) << true << 2.0 << QRectF(0, 0, 0, 0);
        QTest::newRow("zero-height layer") << QSizeF(100, 0) << true << 2.0 << QRectF(50, 0, 0, 0);
    }

    void placesThePicture()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, hasAspect);
        QFETCH(double, aspect);
        QFETCH(QRectF, content);
        QCOMPARE(contentRect(size, hasAspect ? std::optional(aspect) : std::nullopt), content);
    }

    void readsTheStrokeColour_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QRgb>("painted");
        QTest::newRow("upper case") << "#F5C542" << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("without #") << "F5C542" << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("lower case, padded") << " #f5c542 " << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("blue") << "#0000FF" << qRgb(0, 0, 0xFF);
        QTest::newRow("five digits") << "#F5C54" << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("empty") << "" << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("not hexadecimal") << "#GGGGGG" << qRgb(0xF5, 0xC5, 0x42);
        QTest::newRow("signed") << "-00001" << qRgb(0xF5, 0xC5, 0x42);
    }

    void readsTheStrokeColour()
    {
        QFETCH(QString, color);
        QFETCH(QRgb, painted);
        const QImage image = paintedLayer({200, 200}, {strokeOf({leftMiddle, rightMiddle}, color)});
        QCOMPARE(image.pixel(100, 100), painted);
    }

    // Widths are fractions of the picture's shorter side, kept within 1.5..64 px.
    void scalesTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("minRows");
        QTest::addColumn<int>("maxRows");
        QTest::newRow("20 px") << 0.02 << 20 << 20;
        QTest::newRow("no wider than 64 px") << 0.2 << 64 << 64;
        QTest::newRow("no thinner than 1.5 px") << 0.0001 << 1 << 2;
        QTest::newRow("infinite width") << qInf() << 64 << 64;
    }

    void scalesTheWidth()
    {
        QFETCH(double, width);
        QFETCH(int, minRows);
        QFETCH(int, maxRows);
        const QImage image = paintedLayer({1000, 1000}, {strokeOf({leftMiddle, rightMiddle}, "#0000FF", width)});
        const int rows = coverageOfColumn(image, 500, 128).rows;
        QVERIFY2(rows >= minRows && rows <= maxRows, qPrintable(QString::number(rows)));
    }

    void paintsOnlyOverThePicture()
    {
        // Content: y 50..150 of a 200 x 200 layer. A vertical line from far above to far below.
        const QImage image = paintedLayer({200, 200}, {strokeOf({{0.5, -0.4}, {0.5, 1.4}})}, 2.0);
        const Coverage coverage = coverageOfColumn(image, 100);
        QCOMPARE(coverage.first, 50);
        QCOMPARE(coverage.last, 149);
        QCOMPARE(coverage.rows, 100);
    }

    void paintsDotsAndSkipsEmptyStrokes()
    {
        const QImage dot = paintedLayer({200, 200}, {strokeOf({{0.5, 0.5}}), strokeOf({})});
        QCOMPARE(dot.pixel(100, 100), qRgb(0, 0, 0xFF));
        QCOMPARE(qAlpha(dot.pixel(100, 120)), 0);
        QVERIFY(isBlank(paintedLayer({200, 200}, {strokeOf({})})));

        // Later strokes cover earlier ones.
        const QImage both = paintedLayer({200, 200}, {strokeOf({{0.5, 0.5}}), strokeOf({{0.5, 0.5}}, "#FF0000")});
        QCOMPARE(both.pixel(100, 100), qRgb(0xFF, 0, 0));
    }

    // Repaints reuse what was drawn; they must still show growth and removal.
    void repaintsFollowTheStrokes()
    {
        AnnotationOverlay layer({strokeOf({{0, 0.5}, {0.5, 0.5}})}, false, {}, {});
        layer.resize(200, 200);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            image.fill(Qt::transparent);
            layer.render(&image, {}, {}, QWidget::DrawChildren);
        };
        paint();
        QCOMPARE(image.pixel(50, 100), qRgb(0, 0, 0xFF));
        QCOMPARE(qAlpha(image.pixel(150, 100)), 0);

        // The stroke grows and a red one follows.
        layer.setStrokes({strokeOf({{0, 0.5}, {0.5, 0.5}, {1, 0.5}}), strokeOf({{0.5, 0}, {0.5, 0.25}}, "#FF0000")});
        paint();
        QCOMPARE(image.pixel(150, 100), qRgb(0, 0, 0xFF));
        QCOMPARE(image.pixel(100, 20), qRgb(0xFF, 0, 0));

        // The blue stroke is cleared: nothing of it may linger.
        layer.setStrokes({strokeOf({{0.5, 0}, {0.5, 0.25}}, "#FF0000")});
        paint();
        QCOMPARE(qAlpha(image.pixel(50, 100)), 0);
        QCOMPARE(image.pixel(100, 20), qRgb(0xFF, 0, 0));

        // A stroke of the same key whose points changed (a tutor's sync) is drawn anew.
        layer.setStrokes({strokeOf({{0, 0.9}, {1, 0.9}}, "#FF0000")});
        paint();
        QCOMPARE(qAlpha(image.pixel(100, 20)), 0);
        QCOMPARE(image.pixel(100, 180), qRgb(0xFF, 0, 0));

        // A new size redraws everything in place.
        layer.resize(100, 100);
        image = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
        paint();
        QCOMPARE(image.pixel(50, 90), qRgb(0xFF, 0, 0));
    }

    void emptyPictureAreaPaintsNothing()
    {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        StrokePainter({strokeOf({leftMiddle, rightMiddle}, "#0000FF", 1)}, QRectF(10, 50, 80, 0)).paint(painter);
        StrokePainter({strokeOf({leftMiddle, rightMiddle}, "#0000FF", 1)}, QRectF(50, 10, 0, 80)).paint(painter);
        painter.end();
        QVERIFY(isBlank(image));
    }

    // Points from a faulty sender: absurdly far, infinite or not a number.
    void survivesAbsurdPoints()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QImage image = paintedLayer(
            {200, 200},
            {strokeOf({{0.5, 0.5}, {1e300, 0.5}, {inf, nan}, {0.5, -1e308}, {-inf, inf}}, "#0000FF", 1e308),
             strokeOf({{nan, nan}})},
            2.0);
        QCOMPARE(image.pixel(100, 100), qRgb(0, 0, 0xFF));
        const Coverage coverage = coverageOfColumn(image, 100);
        QVERIFY(coverage.first >= 50 && coverage.last < 150);
    }

    void dragsBecomeStrokePoints()
    {
        QList<QString> calls;
        auto record = [&calls](const char* name) {
            return [&calls, name](StrokePoint point) {
                calls.append(QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(point.x).arg(point.y));
            };
        };
        AnnotationOverlay layer({}, true, 2.0,
                                {record("begin"), record("extend"), [&calls] { calls.append(QStringLiteral("end")); }});
        layer.resize(200, 200);  // the picture: y 50..150

        QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(20, 10));  // in the band above it
        QTest::mouseMove(&layer, QPoint(100, 100));
        QTest::mouseMove(&layer, QPoint(199, 199));
        QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(199, 199));
        QCOMPARE(calls, (QStringList{"begin 0.1 0", "extend 0.5 0.5", "extend 0.995 1", "end"}));
        QCOMPARE(layer.cursor().shape(), Qt::CrossCursor);

        // Switching drawing off or hiding the layer mid-drag ends the stroke, as a release would.
        calls.clear();
        QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(100, 100));
        layer.setDrawingEnabled(false);
        QTest::mouseMove(&layer, QPoint(120, 100));
        QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(120, 100));
        layer.setDrawingEnabled(true);
        QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(100, 100));
        layer.show();
        layer.hide();
        QCOMPARE(calls, (QStringList{"begin 0.5 0.5", "end", "begin 0.5 0.5", "end"}));
    }

    void aLayerThatDoesNotDrawLetsClicksThrough()
    {
        QWidget stage;
        stage.resize(300, 200);
        QPushButton button(&stage);
        button.setGeometry(100, 80, 100, 40);
        int begins = 0;
        AnnotationOverlay layer({}, false, {}, {[&begins](StrokePoint) { ++begins; }, {}, {}}, &stage);
        layer.setGeometry(0, 0, 300, 200);
        layer.raise();
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        QSignalSpy clicked(&button, &QPushButton::clicked);

        QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, {}, QPoint(150, 100));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(begins, 0);

        layer.setDrawingEnabled(true);
        QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, {}, QPoint(150, 100));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(begins, 1);
    }
};

QTEST_MAIN(TestAnnotationOverlay)
#include "tst_annotation_overlay.moc"
