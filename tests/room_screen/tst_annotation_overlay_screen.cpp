#include "app/screens/home/annotation_overlay.h"
#include "app/room/room_session.h"
#include "app/screens/home/annotation_overlay_screen.h"
#include "app/widgets/press_scale.h"
#include "platform/rtc/room_listener.h"
#include "tests/rtc/room_fixture.h"
#include "tests/room/overlay_test_host.h"
#include "tests/window/recording_window_manager.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The tutor's session over a room joined through the hub, shown as the overlay screen in
// a window at (100, 80) with the host and the window manager recording.
struct Overlay : RoomFixture {
    OverlayTestHost host;
    RecordingWindowManager manager;
    rtc::RoomPtr room;
    std::shared_ptr<rtc::RoomListener> listener;
    std::unique_ptr<RoomSession> session;
    QStringList done;
    std::unique_ptr<AnnotationOverlayScreen> screen;

    Overlay()
    {
        wm::setWindowManager(&manager);
        room = rtc::Room::create();
        listener = room->createListener();
        session = std::make_unique<RoomSession>(true, listener.get(), room.get());
        awaitTask(room->connect(service->roomHubUrl().toString(), token(QStringLiteral("tina"), QStringLiteral("lesson-1"),
                                                                        QStringLiteral("tutor"))));
        screen = std::make_unique<AnnotationOverlayScreen>(
            session.get(), [this] { done << QStringLiteral("done"); }, [this] { done << QStringLiteral("stopShare"); });
        screen->resize(1100, 760);
        QSignalSpy synced(screen.get(), &AnnotationOverlayScreen::interactiveRegionSynced);
        screen->show();
        synced.wait();
    }
    ~Overlay() { wm::setWindowManager(nullptr); }

    void tap(const char* name) const
    {
        PressScale* target = screen->control(QString::fromLatin1(name));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    QString toolbarRect() const
    {
        const QRect bar = screen->toolbar()->geometry().translated(manager.bounds.topLeft());
        return QStringLiteral("setInteractiveRects(%1,%2 %3x%4)").arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height());
    }
    void drag(QPointF from, QPointF to) const
    {
        AnnotationOverlay* surface = screen->surface();
        QTest::mousePress(surface, Qt::LeftButton, {}, from.toPoint());
        QTest::mouseMove(surface, ((from + to) / 2).toPoint());
        QTest::mouseMove(surface, to.toPoint());
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to.toPoint());
    }
};

}  // namespace

class TestAnnotationOverlayScreen : public QObject {
    Q_OBJECT

private slots:
    void firstShowDrawsAndSendsTheToolbarOnce()
    {
        Overlay overlay;
        QVERIFY(overlay.screen->drawing());
        QVERIFY(overlay.screen->surface()->drawingEnabled());
        QCOMPARE(overlay.screen->color(), QColor::fromRgba(0xFFF5C542));
        QCOMPARE(overlay.host.calls, QStringList{overlay.toolbarRect()});
        QVERIFY(overlay.manager.calls.contains(QStringLiteral("setHasShadow(0)")));
    }

    void passThroughLetsClicksByOutsideTheToolbar()
    {
        Overlay overlay;
        overlay.host.calls.clear();
        QSignalSpy synced(overlay.screen.get(), &AnnotationOverlayScreen::interactiveRegionSynced);
        overlay.tap("passthrough");
        QVERIFY(!overlay.screen->drawing());
        QVERIFY(!overlay.screen->surface()->drawingEnabled());
        QTRY_COMPARE(synced.size(), 1);
        QCOMPARE(overlay.host.calls, (QStringList{"setClickThrough(1)", overlay.toolbarRect()}));

        overlay.drag(QPointF(200, 200), QPointF(300, 260));
        QVERIFY(overlay.session->strokes().isEmpty());

        overlay.tap("draw");
        QTRY_COMPARE(synced.size(), 2);
        QCOMPARE(overlay.host.calls.mid(2), (QStringList{"setClickThrough(0)", overlay.toolbarRect()}));
        QVERIFY(overlay.screen->drawing());
    }

    void chosenSwatchColoursNewStrokes()
    {
        Overlay overlay;
        overlay.tap("swatch1");
        QCOMPARE(overlay.screen->color(), QColor::fromRgba(0xFFFF5D5D));
        overlay.drag(QPointF(200, 200), QPointF(300, 260));
        QCOMPARE(overlay.session->strokes().size(), 1);
        QCOMPARE(overlay.session->strokes().constFirst().color, QStringLiteral("#FF5D5D"));
        QCOMPARE(overlay.session->strokes().constFirst().width, AnnotationOverlayScreen::strokeWidth);
        QCOMPARE(overlay.screen->surface()->strokes().size(), 1);

        overlay.tap("clear");
        QTRY_VERIFY(overlay.session->strokes().isEmpty());
    }

    void stopShareAndDoneOnlyCallBack()
    {
        Overlay overlay;
        overlay.tap("passthrough");
        overlay.tap("stopShare");
        overlay.tap("done");
        QCOMPARE(overlay.done, (QStringList{"stopShare", "done"}));
        QVERIFY(!overlay.screen->drawing());
    }

    // Esc leaves the overlay like the done pill, in either mode and wherever the focus is.
    void escapeIsDone()
    {
        Overlay overlay;
        QVERIFY(QTest::qWaitForWindowActive(overlay.screen.get()));
        QTest::keyClick(overlay.screen.get(), Qt::Key_Escape);
        overlay.tap("passthrough");
        overlay.screen->control(QStringLiteral("clear"))->setFocus();
        QTest::keyClick(overlay.screen->control(QStringLiteral("clear")), Qt::Key_Escape);
        QCOMPARE(overlay.done, (QStringList{"done", "done"}));
    }

    void othersChangesKeepTheMode()
    {
        Overlay overlay;
        overlay.tap("passthrough");
        const rtc::RoomPtr ana = overlay.join(QStringLiteral("ana"));
        const auto anaListener = ana->createListener();
        RoomSession anaSession(false, anaListener.get(), ana.get());
        awaitTask(anaSession.setHand(true));
        QTRY_VERIFY(!overlay.session->raisedHands().isEmpty());
        QVERIFY(!overlay.screen->drawing());
        QVERIFY(!overlay.screen->surface()->drawingEnabled());
    }

    void hexWritesSixUpperCaseDigits_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("hex");
        QTest::newRow("first swatch") << QColor::fromRgba(0xFFF5C542) << QStringLiteral("#F5C542");
        QTest::newRow("small channels keep their zero") << QColor(1, 2, 10) << QStringLiteral("#01020A");
        QTest::newRow("alpha is left out") << QColor::fromRgba(0x805AA9FF) << QStringLiteral("#5AA9FF");
    }

    void hexWritesSixUpperCaseDigits()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, hex);
        QCOMPARE(AnnotationOverlayScreen::_hex(colour), hex);
    }
};

QTEST_MAIN(TestAnnotationOverlayScreen)
#include "tst_annotation_overlay_screen.moc"
