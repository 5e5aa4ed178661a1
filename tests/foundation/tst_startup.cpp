/*
 * Checks mivoraMain from outside: its exit code, the MivoraApp left under the widget, and the
 * order of its window-manager calls. A recording window manager and a fixed screen are installed
 * once and shared by the tests, which run in the order they are declared. Each test gives runMain
 * a widget, a data folder and a module folder, and runMain spins the event loop until the start-up
 * coroutine delivers a code. The failing starts expect 3, 4 and 5; the last test expects 0 and the
 * full call list. The recorded calls carry over between tests, so the failing tests that fill the
 * list also clear it.
 */
#include "app/app.h"
#include "app/main.h"
#include "platform/system/assets.h"
#include "platform/window/screen_geometry.h"
#include "platform/window/window_error.h"
#include "platform/window/window_manager.h"

#include <QtTest>

namespace {

// Records every window-manager call in order; starts in whatever state a test gives it.
class RecordingWindowManager : public wm::WindowManager {
public:
    QStringList calls;
    // These change only when a test sets them: setFullScreen, unmaximize and restore are recorded
    // but leave the flags as they were.
    bool fullScreen = false, maximized = false, minimized = false;
    bool failInit = false;

    QCoro::Task<> ensureInitialized() override
    {
        calls << "ensureInitialized";
        // Thrown inside a coroutine, the error is kept in the task and comes out where the caller
        // awaits it. The call is already recorded by then.
        if (failInit)
            throw wm::WindowError("display connection refused");
        co_return;
    }
    QCoro::Task<bool> isFullScreen() override { calls << "isFullScreen"; co_return fullScreen; }
    QCoro::Task<> setFullScreen(bool on) override { calls << QString("setFullScreen(%1)").arg(on); co_return; }
    QCoro::Task<bool> isMaximized() override { calls << "isMaximized"; co_return maximized; }
    QCoro::Task<> unmaximize() override { calls << "unmaximize"; co_return; }
    QCoro::Task<bool> isMinimized() override { calls << "isMinimized"; co_return minimized; }
    QCoro::Task<> restore() override { calls << "restore"; co_return; }
    // Overrides that add nothing to calls, like this one, do not show up in the comparisons below.
    QCoro::Task<QRect> getBounds() override { co_return QRect(); }
    QCoro::Task<QSize> getSize() override { co_return QSize(); }
    QCoro::Task<> setBounds(QRect) override { co_return; }
    QCoro::Task<> setSize(QSize s) override { calls << QString("setSize(%1x%2)").arg(s.width()).arg(s.height()); co_return; }
    QCoro::Task<> setPosition(QPoint) override { co_return; }
    QCoro::Task<> setMinimumSize(QSize s) override
    {
        calls << QString("setMinimumSize(%1x%2)").arg(s.width()).arg(s.height());
        co_return;
    }
    QCoro::Task<> setTitle(QString title) override { calls << QString("setTitle(%1)").arg(title); co_return; }
    QCoro::Task<> setResizable(bool) override { co_return; }
    QCoro::Task<bool> isResizable() override { co_return true; }
    QCoro::Task<> setAlwaysOnTop(bool) override { co_return; }
    QCoro::Task<bool> isAlwaysOnTop() override { co_return false; }
    QCoro::Task<> setVisibleOnAllWorkspaces(bool, bool) override { co_return; }
    QCoro::Task<> setTitleBarStyle(wm::TitleBarStyle, bool) override { co_return; }
    QCoro::Task<> setHasShadow(bool) override { co_return; }
    QCoro::Task<> center() override { calls << "center"; co_return; }
    QCoro::Task<> show() override { calls << "show"; co_return; }
    QCoro::Task<> focus() override { calls << "focus"; co_return; }
    QCoro::Task<> startDragging() override { co_return; }
    QCoro::Task<QPoint> calcWindowPosition(QSize, wm::Alignment) override { co_return QPoint(); }

protected:
    QCoro::Task<> readyToShow() override { calls << "readyToShow"; co_return; }
};

class FixedScreen : public wm::ScreenGeometry {
public:
    QCoro::Task<wm::Display> primaryDisplay() override
    {
        const wm::Display display{QSize(1920, 1080), QPoint(0, 0), QSize(1920, 1040)};
        co_return display;
    }
    QCoro::Task<QList<wm::Display>> allDisplays() override
    {
        const wm::Display primary = co_await primaryDisplay();
        co_return QList<wm::Display>{primary};
    }
    QCoro::Task<QPoint> cursorScreenPoint() override { co_return QPoint(10, 10); }
};

int runMain(QWidget* view, const QString& dataFolder, const QString& moduleFolder)
{
    // -1 means no result yet, so the loop below ends on a code of 0 or more. After 20 seconds
    // without one, -1 is returned and the caller's QCOMPARE fails.
    int code = -1;
    // The lambda captures nothing: a coroutine keeps its parameters in its own frame, whereas
    // captures would live in the closure, which is gone after this statement even if the coroutine
    // is still suspended.
    [](QWidget* view, QString data, QString module, int* code) -> QCoro::Task<void> {
        const QStringList arguments{QStringLiteral("--data"), data};
        *code = co_await mivoraMain(view, arguments, module);
    }(view, dataFolder, moduleFolder, &code);
    QDeadlineTimer deadline(20000);
    while (code < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return code;
}

const QString moduleFolder = platform::assetsDir() + QStringLiteral("/..");

}  // namespace

// One process runs start-up once to the end, so the failing cases (which stop before
// anything global is created) come first.
class TestStartUp : public QObject {
    Q_OBJECT

    RecordingWindowManager manager;
    FixedScreen screen;
    QTemporaryDir data;

private Q_SLOTS:
    void initTestCase()
    {
        wm::setWindowManager(&manager);
        wm::setScreenGeometry(&screen);
    }

    void missingTranslationsStopStartUp()
    {
        QTemporaryDir emptyModule;
        QWidget view;
        QCOMPARE(runMain(&view, data.path(), emptyModule.path()), 3);
        QVERIFY(!view.findChild<MivoraApp*>());
        // No recorded call shows that start-up stopped before ensureInitialized.
        QVERIFY(manager.calls.isEmpty());
    }

    void failingWindowManagerStopsStartUp()
    {
        manager.failInit = true;
        QWidget view;
        QCOMPARE(runMain(&view, data.path(), moduleFolder), 4);
        QVERIFY(!view.findChild<MivoraApp*>());
        QCOMPARE(manager.calls, QStringList{"ensureInitialized"});
        manager.failInit = false;
        manager.calls.clear();
    }

    // The root and its boot splash come before the cloud services; when those cannot open,
    // start-up still ends with no screen left in the window.
    void unopenableDataFolderStopsStartUpWithoutScreens()
    {
        // An ordinary file stands at the path given as the data folder, so no folder can be opened
        // or made there. It is open() that creates the file and settles its name.
        QTemporaryFile notAFolder;
        QVERIFY(notAFolder.open());
        QWidget view;
        QCOMPARE(runMain(&view, notAFolder.fileName(), moduleFolder), 5);
        QVERIFY(!view.findChild<MivoraApp*>());
        QVERIFY(manager.calls.contains(QStringLiteral("show")));
        manager.calls.clear();
    }

    void windowComesUpRestoredAtThePreferredSize()
    {
        // With all three states on, each query in the expected list is followed by the call that
        // undoes that state.
        manager.fullScreen = manager.maximized = manager.minimized = true;
        QWidget view;
        QCOMPARE(runMain(&view, data.path(), moduleFolder), 0);
        // The exit code may arrive before the callback has run. Start-up makes 12 of the expected
        // calls and the callback 5, hence the wait for 17; later calls are left out of the
        // comparison.
        QTRY_VERIFY(manager.calls.size() >= 17);
        const QStringList expected = {
            "ensureInitialized",
            "readyToShow",
            "isFullScreen",
            "setFullScreen(0)",
            "isMaximized",
            "unmaximize",
            "isMinimized",
            "restore",
            "setSize(1180x820)",
            "center",
            "setMinimumSize(880x600)",
            "setTitle(Mivora)",
            // the callback
            "setTitle(Mivora)",
            "setSize(1180x820)",
            "center",
            "show",
            "focus",
        };
        QCOMPARE(manager.calls.mid(0, expected.size()), expected);
        QVERIFY(view.findChild<MivoraApp*>());
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
