#include "app/room/mini_window.h"
#include "platform/window/window_manager.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/window/recording_window_manager.h"
#include "tests/window/scripted_screen_geometry.h"

#include <QtTest>
#include <chrono>

// Resets the process-wide controller to its initial state between test functions.
class MiniWindowTestAccess {
public:
    static void reset()
    {
        MiniWindowController& controller = MiniWindowController::instance();
        controller._saved = {};
        controller._active = false;
        controller._collapsed = false;
    }
};

namespace {

// What enter does to a window that was readable, after reading it.
const QStringList enterSteps = {
    "setMinimumSize(400x64)",
    "setSize(460x200)",
    "setResizable(1)",
    "setAlwaysOnTop(1)",
    "setVisibleOnAllWorkspaces(1,1)",
    "setTitleBarStyle(hidden,0)",
    "calcWindowPosition(460x200)",
    "setPosition(1436,24)",
};
const QStringList enterReads = {"getBounds", "isAlwaysOnTop", "isResizable"};

QStringList exitSteps(const QString& placeWindow, bool alwaysOnTop = false, bool resizable = true)
{
    return QStringList{
               "setTitleBarStyle(normal,1)",
               "setVisibleOnAllWorkspaces(0,0)",
               QStringLiteral("setAlwaysOnTop(%1)").arg(alwaysOnTop),
               QStringLiteral("setResizable(%1)").arg(resizable),
           }
        + placeWindow.split(QLatin1Char(';')) + QStringList{"setMinimumSize(880x600)", "show", "focus"};
}

}  // namespace

class MiniWindowTest : public QObject {
    Q_OBJECT

    RecordingWindowManager* manager = nullptr;
    ScopedScreenGeometry* screen = nullptr;
    MiniWindowController& controller = MiniWindowController::instance();

private Q_SLOTS:
    void init()
    {
        MiniWindowTestAccess::reset();
        manager = new RecordingWindowManager;
        wm::setWindowManager(manager);
        screen = new ScopedScreenGeometry;
        screen->geometry.displays = {wm::Display{QSize(1920, 1080), QPoint(0, 0), QSize(1920, 1040)}};
    }

    void cleanup()
    {
        wm::setWindowManager(nullptr);
        delete manager;
        delete screen;
    }

    void enterAndExitRestoreTheWindow()
    {
        manager->alwaysOnTop = true;
        manager->resizable = false;
        awaitTask(controller.enter());
        QCOMPARE(manager->calls, enterReads + enterSteps);
        QVERIFY(controller.active());
        QVERIFY(!controller.collapsed());
        QCOMPARE(controller.savedBounds(), std::optional(QRect(100, 80, 1100, 760)));

        manager->calls.clear();
        awaitTask(controller.exit());
        QCOMPARE(manager->calls, exitSteps("setBounds(100,80 1100x760)", true, false));
        QVERIFY(!controller.active());
        QCOMPARE(controller.savedBounds(), std::nullopt);
        QCOMPARE(manager->bounds, QRect(100, 80, 1100, 760));
        QVERIFY(manager->alwaysOnTop);
        QVERIFY(!manager->resizable);
    }

    void enterTwiceKeepsTheFirstBounds()
    {
        awaitTask(controller.enter());
        manager->calls.clear();
        awaitTask(controller.enter());
        QVERIFY(manager->calls.isEmpty());
        QCOMPARE(controller.savedBounds(), std::optional(QRect(100, 80, 1100, 760)));

        awaitTask(controller.exit());
        QVERIFY(manager->calls.contains("setBounds(100,80 1100x760)"));
    }

    void exitWithoutEnterDoesNothing()
    {
        awaitTask(controller.exit());
        QVERIFY(manager->calls.isEmpty());
        QVERIFY(!controller.active());
    }

    void unreadableBoundsExitToThePreferredSizeCentred()
    {
        manager->failing = {"getBounds"};
        awaitTask(controller.enter());
        QVERIFY(controller.active());
        QCOMPARE(controller.savedBounds(), std::nullopt);

        manager->calls.clear();
        awaitTask(controller.exit());
        QCOMPARE(manager->calls, exitSteps("setSize(1180x820);center"));
    }

    void collapseWhileNotActiveDoesNothing()
    {
        awaitTask(controller.setCollapsed(true));
        QVERIFY(manager->calls.isEmpty());
        QVERIFY(!controller.collapsed());
    }

    void collapseAndExpandKeepTheWidth_data()
    {
        QTest::addColumn<int>("userWidth");
        QTest::addColumn<bool>("widthReadable");
        QTest::addColumn<int>("expectedWidth");
        QTest::newRow("user widened the window") << 600 << true << 600;
        QTest::newRow("width unreadable") << 600 << false << 460;
    }

    void collapseAndExpandKeepTheWidth()
    {
        QFETCH(int, userWidth);
        QFETCH(bool, widthReadable);
        QFETCH(int, expectedWidth);
        awaitTask(controller.enter());
        manager->bounds.setWidth(userWidth);
        if (!widthReadable)
            manager->failing = {"getSize"};
        const QString dockedAt = QStringLiteral("setPosition(%1,24)").arg(1920 - expectedWidth - 24);

        manager->calls.clear();
        awaitTask(controller.setCollapsed(true));
        QCOMPARE(manager->calls, (QStringList{"getSize", QStringLiteral("setSize(%1x64)").arg(expectedWidth),
                                              QStringLiteral("calcWindowPosition(%1x64)").arg(expectedWidth), dockedAt}));
        QVERIFY(controller.collapsed());

        // A second collapse changes nothing.
        manager->calls.clear();
        awaitTask(controller.setCollapsed(true));
        QVERIFY(manager->calls.isEmpty());

        awaitTask(controller.setCollapsed(false));
        QCOMPARE(manager->calls, (QStringList{"getSize", QStringLiteral("setSize(%1x200)").arg(expectedWidth),
                                              QStringLiteral("calcWindowPosition(%1x200)").arg(expectedWidth), dockedAt}));
        QVERIFY(!controller.collapsed());
        QCOMPARE(manager->bounds, QRect(1920 - expectedWidth - 24, 24, expectedWidth, 200));
    }

    void operationsRunInCallOrder()
    {
        manager->delayed = true;
        QCoro::Task<void> first = controller.enter();
        QCoro::Task<void> second = controller.exit();
        QCoro::Task<void> third = controller.enter();
        awaitTask(std::move(third));
        QVERIFY(controller.active());
        QCOMPARE(manager->calls, enterReads + enterSteps + exitSteps("setBounds(100,80 1100x760)") + enterReads
                                     + enterSteps);
        awaitTask(std::move(first));
        awaitTask(std::move(second));
    }

    void failingStepEndsOnlyItsOperation_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("enter fails at always on top")
            << "setAlwaysOnTop"
            << enterReads + QStringList{"setMinimumSize(400x64)", "setSize(460x200)", "setResizable(1)",
                                        "setAlwaysOnTop(1)", "getSize", "setSize(460x64)",
                                        "calcWindowPosition(460x64)", "setPosition(1436,24)"};
        QTest::newRow("docking fails, the window stays")
            << "calcWindowPosition"
            << enterReads + enterSteps.mid(0, 7) + QStringList{"getSize", "setSize(460x64)", "calcWindowPosition(460x64)"};
        QTest::newRow("collapse fails at resizing, no docking")
            << "setSize"
            << enterReads + QStringList{"setMinimumSize(400x64)", "setSize(460x200)", "getSize", "setSize(1100x64)"};
    }

    void failingStepEndsOnlyItsOperation()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, expected);
        manager->delayed = true;
        manager->failing = {failing};
        QCoro::Task<void> entering = controller.enter();
        QCoro::Task<void> collapsing = controller.setCollapsed(true);
        awaitTask(std::move(collapsing));
        QCOMPARE(manager->calls, expected);
        QVERIFY(controller.active());
        QVERIFY(controller.collapsed());
        awaitTask(std::move(entering));

        // The flags follow the calls: a later exit still restores the saved bounds.
        manager->failing.clear();
        manager->calls.clear();
        awaitTask(controller.exit());
        QCOMPARE(manager->calls, exitSteps("setBounds(100,80 1100x760)"));
    }
};

QTEST_MAIN(MiniWindowTest)
#include "tst_mini_window.moc"
