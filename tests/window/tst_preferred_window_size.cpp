#include "app/room/mini_window.h"
#include "scripted_screen_geometry.h"

#include <QtTest>

class PreferredWindowSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preferredFullWindowSize_data()
    {
        QTest::addColumn<QSize>("fullSize");
        QTest::addColumn<QSize>("visibleSize");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large display is capped") << QSize(1920, 1080) << QSize(1920, 1040) << false
                                                 << QSize(1180, 820);
        QTest::newRow("ninety percent") << QSize(1280, 720) << QSize(1280, 680) << false
                                        << QSize(1152, 612);
        QTest::newRow("small display keeps the minimum") << QSize(800, 600) << QSize(800, 560)
                                                         << false << QSize(880, 600);
        QTest::newRow("whole pixels, never above ninety percent")
            << QSize(1111, 777) << QSize(1111, 777) << false << QSize(999, 699);
        QTest::newRow("no visible size uses the full size") << QSize(1280, 680) << QSize() << false
                                                            << QSize(1152, 612);
        QTest::newRow("unreadable display") << QSize() << QSize() << true << QSize(1180, 820);
    }

    void preferredFullWindowSize()
    {
        QFETCH(QSize, fullSize);
        QFETCH(QSize, visibleSize);
        QFETCH(bool, unreadable);
        QFETCH(QSize, expected);
        ScopedScreenGeometry scope;
        // An invalid size stands for a display that reports no visible area.
        scope.geometry.displays = {wm::Display{fullSize, QPoint(0, 0),
                                               visibleSize.isValid() ? std::optional(visibleSize) : std::nullopt}};
        scope.geometry.unreadable = unreadable;
        QCOMPARE(QCoro::waitFor(mini_window::preferredFullWindowSize()), expected);
    }
};

QTEST_MAIN(PreferredWindowSizeTest)
#include "tst_preferred_window_size.moc"
