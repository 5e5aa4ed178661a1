#include "app/room/annotation_window.h"
#include "app/room/mini_window.h"
#include "app/room/room_session.h"
#include "app/screens/home/annotation_overlay.h"
#include "app/screens/home/annotation_overlay_screen.h"
#include "app/widgets/press_scale.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/remote_video_track.h"
#include "platform/rtc/room_listener.h"
#include "platform/window/qt_window_manager.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/room/overlay_test_host.h"
#include "tests/rtc/room_fixture.h"
#include "tests/support/desktop_session.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <xcb/xcb.h>

namespace {

// The main window as the X server and the window manager have it: the client area in
// screen coordinates and the frame the window manager drew around it.
struct Placement {
    QRect client;
    QMargins frame;
    bool framed = false;  // the window manager has announced its frame

    bool operator==(const Placement&) const = default;
    QString text() const
    {
        return QStringLiteral("%1,%2 %3x%4 frame %5 %6 %7 %8%9")
            .arg(client.x()).arg(client.y()).arg(client.width()).arg(client.height())
            .arg(frame.left()).arg(frame.top()).arg(frame.right()).arg(frame.bottom())
            .arg(framed ? QString() : QStringLiteral(" (not framed)"));
    }
};

// Reads placements over a connection of its own, so nothing the toolkit caches is trusted.
class XProbe {
public:
    XProbe() : connection(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        frameExtents = atom ? atom->atom : XCB_NONE;
        std::free(atom);
    }
    ~XProbe() { xcb_disconnect(connection); }

    Placement of(xcb_window_t window) const
    {
        Placement placement;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (geometry && origin)
            placement.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        xcb_get_property_reply_t* extents = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (extents && xcb_get_property_value_length(extents) == 16) {
            const auto* sides = static_cast<const quint32*>(xcb_get_property_value(extents));
            placement.frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
            placement.framed = true;
        }
        std::free(extents);
        return placement;
    }

private:
    xcb_connection_t* connection;
    xcb_window_t root = 0;
    xcb_atom_t frameExtents = XCB_NONE;
};

// Counts the X errors the toolkit reports (a window painted with a buffer of the wrong
// depth gives a BadMatch on every repaint).
QStringList xErrors;
QtMessageHandler previousHandler = nullptr;
void recordXErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("XCB error")))
        xErrors << message;
    previousHandler(type, context, message);
}

const QRect normalBounds(120, 90, 900, 640);

}  // namespace

// The window modes on a real desktop: the window layer over a decorated window manager
// (openbox) with a compositor (xcompmgr), the host's overlay channel scripted.
class WindowModesOnDesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OverlayTestHost> host;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<wm::QtWindowManager> manager;
    std::unique_ptr<XProbe> probe;

    Placement placement() const { return probe->of(xcb_window_t(window->winId())); }

    // Waits for the window manager to have the window where `expected` says, and the toolkit
    // to know it there; a failure bound only, so a loaded machine makes the test slower,
    // never wrong.
    bool settlesAt(std::function<bool(const Placement&)> expected)
    {
        return QTest::qWaitFor(
            [&] {
                const Placement now = placement();
                return window->isVisible() && expected(now) && window->geometry() == now.client;
            },
            20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(recordXErrors);
        host = std::make_unique<OverlayTestHost>();
        probe = std::make_unique<XProbe>();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Mivora"));
        // The root turns the window translucent while the overlay is on.
        QObject::connect(&AnnotationWindowController::instance(), &AnnotationWindowController::activeChanged,
                         window.get(), [this](bool on) { window->setAttribute(Qt::WA_TranslucentBackground, on); });
        manager = std::make_unique<wm::QtWindowManager>(window.get());
        wm::setWindowManager(manager.get());
        awaitTask(manager->setBounds(normalBounds));
        awaitTask(manager->show());
        QVERIFY2(settlesAt([](const Placement& now) { return now.framed && now.client == normalBounds; }),
                 qPrintable(placement().text()));
        QVERIFY2(placement().frame.top() > 0, "openbox draws a title bar");
    }

    void cleanupTestCase()
    {
        wm::setWindowManager(nullptr);
        manager.reset();
        window.reset();
        qInstallMessageHandler(previousHandler);
    }

    void cleanup() { QVERIFY2(xErrors.isEmpty(), qPrintable(xErrors.join(QLatin1Char('\n')))); }

    void miniWindowComesBackToThePixelShareAfterShare()
    {
        const Placement before = placement();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect docked(area.right() + 1 - 24 - 460, area.top() + 24, 460, 200);
        for (int share = 1; share <= 3; ++share) {
            awaitTask(MiniWindowController::instance().enter());
            QVERIFY2(settlesAt([&](const Placement& now) { return now.framed && now.client == docked; }),
                     qPrintable(QStringLiteral("share %1: mini window at %2").arg(share).arg(placement().text())));
            QCOMPARE(placement().frame, QMargins());
            QCOMPARE(awaitTask(manager->getBounds()), docked);

            awaitTask(MiniWindowController::instance().exit());
            QVERIFY2(settlesAt([&](const Placement& now) { return now == before; }),
                     qPrintable(QStringLiteral("share %1: back at %2, was %3").arg(share).arg(placement().text(), before.text())));
            QCOMPARE(awaitTask(manager->getBounds()), normalBounds);
            QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        }
    }

    void overlayCoversTheDisplayAndComesBackToThePixel()
    {
        const Placement before = placement();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(awaitTask(AnnotationWindowController::instance().enter()));
            QVERIFY2(settlesAt([&](const Placement& now) { return now.framed && now.client == area; }),
                     qPrintable(QStringLiteral("round %1: overlay at %2").arg(round).arg(placement().text())));
            QCOMPARE(placement().frame, QMargins());
            QVERIFY(window->windowFlags().testFlag(Qt::NoDropShadowWindowHint));

            awaitTask(AnnotationWindowController::instance().exit());
            QVERIFY2(settlesAt([&](const Placement& now) { return now == before; }),
                     qPrintable(QStringLiteral("round %1: back at %2, was %3").arg(round).arg(placement().text(), before.text())));
            QCOMPARE(awaitTask(manager->getBounds()), normalBounds);
            const Qt::WindowFlags flags = window->windowFlags();
            QVERIFY(!flags.testFlag(Qt::NoDropShadowWindowHint));
            QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(!window->testAttribute(Qt::WA_TranslucentBackground));
        }
    }

    // The tutor annotates over a shared whole screen: the overlay's own picture, as the
    // compositor shows it, has the frame, the toolbar and the stroke, and so has the share
    // a student receives.
    void overlayDrawsAndItsStrokesReachTheOthers()
    {
        RoomFixture rooms;
        const rtc::RoomPtr tutor = rooms.join(QStringLiteral("tina"));
        const rtc::RoomPtr student = rooms.join(QStringLiteral("sam"));
        const std::shared_ptr<rtc::RoomListener> listener = tutor->createListener();
        RoomSession session(true, listener.get(), tutor.get());
        awaitTask(session.setAnnotationsInStream(true));
        rtc::ScreenShareCaptureOptions options;
        options.sourceId = QStringLiteral("screen:0");
        const rtc::LocalVideoTrackPtr share = awaitTask(rtc::LocalVideoTrack::createScreenShareTrack(options));
        awaitTask(tutor->localParticipant()->publishVideoTrack(share));

        auto* screen = new AnnotationOverlayScreen(&session, {}, {});
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        QVERIFY(awaitTask(AnnotationWindowController::instance().enter()));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(settlesAt([&](const Placement& now) { return now.framed && now.client == area; }));
        const QRect toolbar = screen->toolbar()->geometry();
        QVERIFY(!toolbar.isEmpty());

        // A stroke across the middle, in the red swatch.
        PressScale* red = screen->control(QStringLiteral("swatch1"));
        QTest::mouseClick(red, Qt::LeftButton, {}, red->rect().center());
        AnnotationOverlay* surface = screen->surface();
        const int y = area.height() / 3;
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(area.width() / 4, y));
        for (int x = area.width() / 4; x <= area.width() * 3 / 4; x += 40)
            QTest::mouseMove(surface, QPoint(x, y));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(area.width() * 3 / 4, y));
        const QPoint onStroke(area.width() / 2, y);

        const auto reddish = [](QColor c) { return c.red() > 180 && c.green() < 140 && c.blue() < 140; };
        const auto dark = [](QColor c) { return c.lightness() < 80; };
        // What the compositor shows (the share captures the same root window).
        QImage shown;
        QVERIFY2(QTest::qWaitFor([&] {
                     shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                     return reddish(shown.pixelColor(onStroke));
                 }, 20000),
                 "the stroke is on the screen");
        // The frame in the red swatch along the edges, the dark toolbar near the bottom.
        QVERIFY(reddish(shown.pixelColor(1, area.height() / 2)));
        QVERIFY(reddish(shown.pixelColor(area.width() - 2, area.height() / 2)));
        QVERIFY(dark(shown.pixelColor(toolbar.left() + 12, toolbar.center().y())));

        std::shared_ptr<rtc::RemoteVideoTrack> received;
        QVERIFY(QTest::qWaitFor([&] {
            for (const rtc::RemoteParticipantPtr& remote : student->remoteParticipants())
                for (const rtc::TrackPublicationPtr& publication : remote->trackPublications())
                    if (auto track = std::dynamic_pointer_cast<rtc::RemoteVideoTrack>(publication->track()))
                        received = track;
            return received != nullptr;
        }, 20000));
        QVERIFY2(QTest::qWaitFor([&] {
                     const QImage picture = received->currentFrame();
                     if (picture.isNull())
                         return false;
                     const QPoint scaled(onStroke.x() * picture.width() / area.width(),
                                         onStroke.y() * picture.height() / area.height());
                     return reddish(picture.pixelColor(scaled));
                 }, 20000),
                 "the student sees the stroke");

        awaitTask(AnnotationWindowController::instance().exit());
        delete layout;
        delete screen;
        awaitTask(share->stop());
    }
};

int main(int argc, char** argv)
{
    // The desktop comes first: the application connects to its display.
    DesktopSession desktop;
    if (!desktop.missing.isEmpty()) {
        std::printf("SKIP: %s\n", qPrintable(desktop.missing));
        return 0;
    }
    QApplication application(argc, argv);
    WindowModesOnDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_modes_on_desktop.moc"
