#include "platform/window/qt_window_manager.h"
#include "platform/window/window_error.h"
#include "scripted_screen_geometry.h"

#include <QtTest>
#include <exception>
#include <memory>
#include <optional>

namespace {

// A primary display with a task bar along its bottom, and a second display to its right
// with a panel along its top.
QList<wm::Display> twoDisplays()
{
    return {wm::Display{QSize(1920, 1080), QPoint(0, 0), QSize(1920, 1040)},
            wm::Display{QSize(1280, 1024), QPoint(1920, 40), QSize(1280, 984)}};
}

// QCoro's waitFor drops a task's exception and then waits forever; this one rethrows it.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<> inner, std::exception_ptr& out) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                out = std::current_exception();
            }
        }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result = QCoro::waitFor(
            [](QCoro::Task<T> inner, std::exception_ptr& out) -> QCoro::Task<std::optional<T>> {
                try {
                    T value = co_await std::move(inner);
                    co_return std::optional<T>(std::move(value));
                } catch (...) {
                    out = std::current_exception();
                    co_return std::nullopt;
                }
            }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace

class QtWindowManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScopedScreenGeometry> screens;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<wm::QtWindowManager> manager;

private Q_SLOTS:
    void init()
    {
        screens = std::make_unique<ScopedScreenGeometry>();
        screens->geometry.displays = twoDisplays();
        screens->geometry.cursor = QPoint(100, 100);
        window = std::make_unique<QWidget>();
        manager = std::make_unique<wm::QtWindowManager>(window.get());
    }

    void cleanup()
    {
        manager.reset();
        window.reset();
        screens.reset();
    }

    void calcWindowPosition_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QPoint>("expected");
        const auto row = [](const char* name, QPoint cursor, wm::Alignment alignment, QPoint expected) {
            QTest::newRow(name) << cursor << int(alignment) << expected;
        };
        row("top left", {100, 100}, wm::Alignment::topLeft, {0, 0});
        row("top right", {100, 100}, wm::Alignment::topRight, {1460, 0});
        row("bottom left above the task bar", {100, 100}, wm::Alignment::bottomLeft, {0, 840});
        row("bottom right", {100, 100}, wm::Alignment::bottomRight, {1460, 840});
        row("centre", {100, 100}, wm::Alignment::center, {730, 420});
        row("second display, top right below its panel", {2000, 500}, wm::Alignment::topRight, {2740, 40});
        row("second display, centre", {2000, 500}, wm::Alignment::center, {2330, 432});
        row("left edge of the second display belongs to it", {1920, 100}, wm::Alignment::topLeft, {1920, 40});
        row("pointer on the task bar falls back to the primary", {100, 1060}, wm::Alignment::topRight, {1460, 0});
        row("pointer off every display falls back to the primary", {-500, -500}, wm::Alignment::topRight,
            {1460, 0});
    }

    void calcWindowPosition()
    {
        QFETCH(QPoint, cursor);
        QFETCH(int, alignment);
        QFETCH(QPoint, expected);
        screens->geometry.cursor = cursor;
        QCOMPARE(await(manager->calcWindowPosition(QSize(460, 200), wm::Alignment(alignment))), expected);
    }

    void calcWindowPositionFailsWhenDisplaysAreUnreadable()
    {
        screens->geometry.unreadable = true;
        QVERIFY_THROWS_EXCEPTION(wm::WindowError,
                                 await(manager->calcWindowPosition(QSize(460, 200), wm::Alignment::center)));
    }

    void sizesBoundsAndTitleRoundTrip()
    {
        window->show();
        await(manager->setSize(QSize(1000, 700)));
        QCOMPARE(await(manager->getSize()), QSize(1000, 700));

        await(manager->center());
        QCOMPARE(await(manager->getBounds()), QRect(460, 170, 1000, 700));

        await(manager->setBounds(QRect(2000, 100, 900, 650)));
        QCOMPARE(await(manager->getBounds()), QRect(2000, 100, 900, 650));

        await(manager->setPosition(QPoint(30, 40)));
        QCOMPARE(await(manager->getBounds()), QRect(30, 40, 900, 650));

        await(manager->setMinimumSize(QSize(880, 600)));
        await(manager->setSize(QSize(400, 300)));
        QCOMPARE(await(manager->getSize()), QSize(880, 600));

        await(manager->setTitle(QStringLiteral("Mivora")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Mivora"));
    }

    void notResizableStillTakesSizesFromTheProgram()
    {
        await(manager->setMinimumSize(QSize(600, 400)));
        await(manager->setResizable(false));
        QVERIFY(!await(manager->isResizable()));
        await(manager->setSize(QSize(460, 200)));
        QCOMPARE(await(manager->getSize()), QSize(460, 200));
        QCOMPARE(window->minimumSize(), window->maximumSize());

        await(manager->setResizable(true));
        QVERIFY(await(manager->isResizable()));
        QCOMPARE(window->minimumSize(), QSize(600, 400));
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    void maximizedThenUnmaximized()
    {
        window->show();
        window->showMaximized();
        QVERIFY(await(manager->isMaximized()));
        await(manager->unmaximize());
        QVERIFY(!await(manager->isMaximized()));
        QVERIFY(window->isVisible());
    }

    void flagChangesKeepTheWindowShownInPlace()
    {
        await(manager->setBounds(QRect(200, 150, 900, 650)));
        window->show();
        const QRect bounds = await(manager->getBounds());

        await(manager->setAlwaysOnTop(true));
        QVERIFY(await(manager->isAlwaysOnTop()));
        await(manager->setTitleBarStyle(wm::TitleBarStyle::hidden, false));
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        await(manager->setHasShadow(false));
        QVERIFY(window->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
        QVERIFY(window->isVisible());
        QCOMPARE(await(manager->getBounds()), bounds);

        await(manager->setTitleBarStyle(wm::TitleBarStyle::normal, true));
        await(manager->setAlwaysOnTop(false));
        QVERIFY(!window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!await(manager->isAlwaysOnTop()));
        QVERIFY(window->isVisible());
        QCOMPARE(await(manager->getBounds()), bounds);
    }

    void flagChangesLeaveAHiddenWindowHidden()
    {
        await(manager->setAlwaysOnTop(true));
        QVERIFY(await(manager->isAlwaysOnTop()));
        QVERIFY(!window->isVisible());
    }

    void readyToShowComesUpRestoredSizedAndCentred_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }

    void readyToShowComesUpRestoredSizedAndCentred()
    {
        QFETCH(int, state);
        window->setWindowState(Qt::WindowState(state));
        bool calledBack = false;
        wm::WindowOptions options;
        options.size = QSize(1180, 820);
        options.center = true;
        options.minimumSize = QSize(880, 600);
        options.title = QStringLiteral("Mivora");

        await(manager->waitUntilReadyToShow(options, [&]() -> QCoro::Task<> {
            calledBack = true;
            co_await manager->show();
        }));

        QVERIFY(calledBack);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowState(), Qt::WindowNoState);
        QCOMPARE(await(manager->getBounds()), QRect(370, 110, 1180, 820));
        QCOMPARE(window->windowTitle(), QStringLiteral("Mivora"));
        await(manager->setSize(QSize(500, 400)));
        QCOMPARE(await(manager->getSize()), QSize(880, 600));
    }

    void aWindowThatIsGoneFails()
    {
        window.reset();
        QVERIFY_THROWS_EXCEPTION(wm::WindowError, await(manager->getBounds()));
        QVERIFY_THROWS_EXCEPTION(wm::WindowError, await(manager->show()));
    }
};

QTEST_MAIN(QtWindowManagerTest)
#include "tst_qt_window_manager.moc"
