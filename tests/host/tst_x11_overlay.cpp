#include "host/linux/x11_overlay.h"
#include "tests/support/private_x_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

using Rect = host::X11Overlay::Rect;

// The input region of a window, as the X server reports it (window coordinates).
QList<QRect> inputRegion(xcb_connection_t* connection, xcb_window_t window)
{
    QList<QRect> region;
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT), nullptr);
    if (!reply)
        return region;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    for (int index = 0; index < xcb_shape_get_rectangles_rectangles_length(reply); ++index)
        region << QRect(rectangles[index].x, rectangles[index].y, rectangles[index].width, rectangles[index].height);
    std::free(reply);
    return region;
}

}  // namespace

// The real X11 path: a private Xvfb display, a window standing in for the view, and the
// xcompmgr compositor started and stopped by the test.
class TestX11Overlay : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateXServer> server;
    QProcess compositor;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;

    void startCompositor()
    {
        compositor.start(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")), {});
        QVERIFY(compositor.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            QSKIP("xcompmgr is needed (scripts/setup installs it).");
        server = std::make_unique<PrivateXServer>();
        if (server->display.isEmpty())
            QSKIP("Xvfb is needed (scripts/setup installs it).");
        qputenv("DISPLAY", server->display.toUtf8());
        compositor.setProcessEnvironment(server->environment());

        connection = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 60, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        xcb_flush(connection);
    }

    void cleanupTestCase()
    {
        if (connection)
            xcb_disconnect(connection);
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            compositor.waitForFinished(5000);
        }
        server.reset();
    }

    void refusedWithoutACompositor()
    {
        host::X11Overlay overlay([this] { return std::uint32_t(window); });
        QVERIFY(!overlay.compositing());
        QVERIFY(!overlay.setOverlayMode(true));
        QVERIFY(!overlay.active());
    }

    void passThroughKeepsOnlyTheRectanglesClickable()
    {
        startCompositor();
        host::X11Overlay overlay([this] { return std::uint32_t(window); });
        QTRY_VERIFY_WITH_TIMEOUT(overlay.compositing(), 10000);
        QVERIFY(overlay.setOverlayMode(true));
        QVERIFY(overlay.setOverlayMode(true));

        // Screen rectangles become window ones: the window stands at (50, 60).
        overlay.setInteractiveRects({Rect{150, 160, 250, 200}});
        overlay.setClickThrough(true);
        QCOMPARE(inputRegion(connection, window), (QList<QRect>{QRect(100, 100, 100, 40)}));
        overlay.setInteractiveRects({});
        QVERIFY(inputRegion(connection, window).isEmpty());

        overlay.setInteractiveRects({Rect{150, 160, 250, 200}});
        overlay.setClickThrough(false);
        QCOMPARE(inputRegion(connection, window), (QList<QRect>{QRect(0, 0, 400, 300)}));

        overlay.setClickThrough(true);
        QVERIFY(overlay.setOverlayMode(false));
        QVERIFY(!overlay.clickThrough());
        QVERIFY(overlay.interactiveRects().empty());
        QCOMPARE(inputRegion(connection, window), (QList<QRect>{QRect(0, 0, 400, 300)}));
    }

    void rectanglesAreReadAsTheContractSays()
    {
        using namespace engine::codec;
        const Value arguments(Map{{Value("rects"), Value(List{Value(5), Value(Map{{Value("x"), Value(10.9)},
                                                                                   {Value("y"), Value(-0.5)},
                                                                                   {Value("width"), Value(100.2)},
                                                                                   {Value("height"), Value(std::int32_t(50))}}),
                                                             Value(Map{{Value("x"), Value(std::int64_t(7))}}),})}});
        const std::vector<Rect> read = host::readInteractiveRects(arguments);
        QCOMPARE(read.size(), std::size_t(2));
        QVERIFY((read[0] == Rect{10, 0, 111, 49}));
        QVERIFY((read[1] == Rect{0, 0, 0, 0}));
        QVERIFY(host::readInteractiveRects(Value(Map{})).empty());
    }
};

QTEST_GUILESS_MAIN(TestX11Overlay)
#include "tst_x11_overlay.moc"
