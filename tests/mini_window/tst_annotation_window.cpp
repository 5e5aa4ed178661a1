/*
 * Drives the process-wide annotation window controller through enter and exit and compares the
 * exact, ordered calls it makes. Window calls land in a recording window manager and overlay calls
 * in a test host, while a scripted geometry supplies the displays and the pointer. The controller
 * outlives each test function, so its state is reset before new fakes are installed. Tests that
 * look at exit alone clear the recorded calls after enter.
 */
#include "app/room/annotation_window.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/room/overlay_test_host.h"
#include "tests/window/recording_window_manager.h"
#include "tests/window/scripted_screen_geometry.h"

#include <QSignalSpy>
#include <QtTest>

// Puts the process-wide controller back in its initial state between test functions.
class AnnotationWindowTestAccess {
public:
    // Some tests end while the controller is still active. Without this reset the next enter would
    // return true without making a call, and its expected steps would be missing.
    static void reset()
    {
        AnnotationWindowController& controller = AnnotationWindowController::instance();
        controller._saved = {};
        controller.setActive(false);
    }
};

namespace {

// The last size is 40 pixels shorter than the display, and it is the one the expected bounds use:
// 1920x1040, not 1920x1080.
const wm::Display primary{QSize(1920, 1080), QPoint(0, 0), QSize(1920, 1040)};
const wm::Display second{QSize(1280, 1024), QPoint(1920, 0), QSize(1280, 984)};

// An empty placeWindow means that no placement call is expected at all.
QStringList enterSteps(const QString& placeWindow)
{
    return QStringList{"setMinimumSize(400x64)", "setResizable(0)", "setAlwaysOnTop(1)",
                       "setVisibleOnAllWorkspaces(1,1)", "setTitleBarStyle(hidden,0)"}
           + (placeWindow.isEmpty() ? QStringList() : QStringList{placeWindow})
           + QStringList{"setHasShadow(0)", "show"};
}

// Undoes the enter steps in reverse up to setResizable, then places the window before raising its
// minimum size. Placement can take two calls, so "setSize(880x600);center" is split into two
// entries.
QStringList exitSteps(const QString& placeWindow)
{
    return QStringList{"setHasShadow(1)", "setTitleBarStyle(normal,1)", "setVisibleOnAllWorkspaces(0,0)",
                       "setAlwaysOnTop(0)", "setResizable(1)"}
           + placeWindow.split(QLatin1Char(';')) + QStringList{"setMinimumSize(880x600)", "show", "focus"};
}

// Enter makes these calls before it asks the host for the overlay, so they are all that is
// recorded after a refusal.
const QStringList reads = {"getBounds", "isAlwaysOnTop", "isResizable"};
const QStringList hostExit = {"setClickThrough(0)", "setInteractiveRects()", "setOverlayWindow(0)"};

}  // namespace

class AnnotationWindowTest : public QObject {
    Q_OBJECT

    RecordingWindowManager* manager = nullptr;
    ScopedScreenGeometry* screen = nullptr;
    OverlayTestHost* host = nullptr;
    AnnotationWindowController& controller = AnnotationWindowController::instance();

private Q_SLOTS:
    void init()
    {
        AnnotationWindowTestAccess::reset();
        manager = new RecordingWindowManager;
        wm::setWindowManager(manager);
        screen = new ScopedScreenGeometry;
        screen->geometry.displays = {primary, second};
        host = new OverlayTestHost;
    }

    void cleanup()
    {
        // The manager is uninstalled before it is deleted, so that no dangling pointer stays
        // registered.
        wm::setWindowManager(nullptr);
        delete manager;
        delete screen;
        delete host;
    }

    void enterCoversTheDisplayAndExitRestores()
    {
        QSignalSpy active(&controller, &AnnotationWindowController::activeChanged);
        QVERIFY(awaitTask(controller.enter()));
        QVERIFY(controller.active());
        QCOMPARE(active.size(), 1);
        QCOMPARE(host->calls, QStringList{"setOverlayWindow(1)"});
        QCOMPARE(manager->calls, reads + enterSteps("setBounds(0,0 1920x1040)"));

        manager->calls.clear();
        host->calls.clear();
        awaitTask(controller.exit());
        QVERIFY(!controller.active());
        QCOMPARE(active.size(), 2);
        QCOMPARE(host->calls, hostExit);
        // These are the bounds the recorder reported when enter read them; the test sets none
        // itself.
        QCOMPARE(manager->calls, exitSteps("setBounds(100,80 1100x760)"));
        QVERIFY(!controller.savedBounds());
    }

    void enterWhileActiveChangesNothing()
    {
        QVERIFY(awaitTask(controller.enter()));
        manager->calls.clear();
        host->calls.clear();
        QVERIFY(awaitTask(controller.enter()));
        QVERIFY(manager->calls.isEmpty());
        QVERIFY(host->calls.isEmpty());
    }

    void refusedOverlayLeavesTheWindowAlone()
    {
        host->overlayAnswer = false;
        QSignalSpy active(&controller, &AnnotationWindowController::activeChanged);
        QVERIFY(!awaitTask(controller.enter()));
        QVERIFY(!controller.active());
        QVERIFY(active.isEmpty());
        QCOMPARE(manager->calls, reads);
        QVERIFY(!controller.savedBounds());
        awaitTask(controller.exit());
        // The calls were not cleared after enter, so an unchanged list shows that exit added
        // nothing.
        QCOMPARE(manager->calls, reads);
    }

    void overlayCoversTheDisplayUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("placed");
        // The second display spans x from 1920 to 3199, so 2500 falls inside it. A pointer on
        // neither display falls back to the first one.
        QTest::newRow("second display") << QPoint(2500, 300) << false << QStringLiteral("setBounds(1920,0 1280x984)");
        QTest::newRow("on no display") << QPoint(-50, 4000) << false << QStringLiteral("setBounds(0,0 1920x1040)");
        QTest::newRow("displays unreadable") << QPoint() << true << QString();
    }

    void overlayCoversTheDisplayUnderThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(bool, unreadable);
        QFETCH(QString, placed);
        screen->geometry.cursor = pointer;
        screen->geometry.unreadable = unreadable;
        QVERIFY(awaitTask(controller.enter()));
        QCOMPARE(manager->calls, reads + enterSteps(placed));
    }

    void exitWithoutSavedBoundsCentresTheFallbackSize()
    {
        manager->failing << QStringLiteral("getBounds");
        QVERIFY(awaitTask(controller.enter()));
        // Reads work again before exit, so the fallback size comes from the bounds missing since
        // enter.
        manager->failing.clear();
        manager->calls.clear();
        awaitTask(controller.exit());
        QCOMPARE(manager->calls, exitSteps("setSize(880x600);center"));
    }

    // The failure stays set for both directions, and the host must still get its full sequence.
    void failingWindowStepsStillEnterAndExit()
    {
        manager->failing << QStringLiteral("setAlwaysOnTop");
        QVERIFY(awaitTask(controller.enter()));
        QVERIFY(controller.active());
        awaitTask(controller.exit());
        QVERIFY(!controller.active());
        QCOMPARE(host->calls, QStringList{"setOverlayWindow(1)"} + hostExit);
    }

    void backToBackCallsRunInOrder()
    {
        manager->delayed = true;
        // Both tasks are started before either is awaited, so exit is requested while enter may
        // still be waiting on delayed window calls.
        QCoro::Task<bool> entering = controller.enter();
        QCoro::Task<void> exiting = controller.exit();
        QVERIFY(awaitTask(std::move(entering)));
        awaitTask(std::move(exiting));
        QVERIFY(!controller.active());
        QCOMPARE(host->calls, QStringList{"setOverlayWindow(1)"} + hostExit);
    }
};

QTEST_MAIN(AnnotationWindowTest)
#include "tst_annotation_window.moc"
