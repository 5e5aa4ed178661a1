/*
 * Feeds the limiter made-up timestamps in microseconds and counts the frames it admits, so the
 * results depend on no clock or event loop.
 */
#include "platform/rtc/frame_rate_limiter.h"

#include <QtTest>

using rtc::FrameRateLimiter;

// Frames of a source arriving every `periodUs` with the given offsets cycled over them,
// over ten seconds; gives how many the limiter took.
static int takenOverTenSeconds(int trackRate, qint64 periodUs, const QList<qint64>& jitterUs)
{
    FrameRateLimiter limiter(trackRate);
    int taken = 0;
    int index = 0;
    // Jitter shifts a single frame and does not add up, because the next time is counted from the
    // nominal one. A period of 66,667 gives 150 arrivals in the ten seconds.
    for (qint64 at = 0; at < 10'000'000; at += periodUs, ++index)
        taken += limiter.admit(at + jitterUs.at(index % jitterUs.size())) ? 1 : 0;
    return taken;
}

class FrameRateLimiterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheTrackRate_data()
    {
        QTest::addColumn<int>("trackRate");
        QTest::addColumn<qint64>("periodUs");
        QTest::addColumn<QList<qint64>>("jitterUs");
        QTest::addColumn<int>("expected");
        QTest::newRow("share at its own rate, exactly") << 15 << qint64(66'667) << QList<qint64>{0} << 150;
        // The frame a millisecond early used to be dropped, taking a share to 10 frames/s.
        QTest::newRow("share at its own rate, a millisecond early or late")
            << 15 << qint64(66'667) << QList<qint64>{0, -1'000, 1'000, -1'000} << 150;
        QTest::newRow("share at its own rate, 10 ms of jitter")
            << 15 << qint64(66'667) << QList<qint64>{0, -10'000, 10'000, 4'000, -7'000} << 150;
        QTest::newRow("camera at 30 on a 30 track, 5 ms of jitter")
            << 30 << qint64(33'333) << QList<qint64>{0, -5'000, 5'000} << 300;
        QTest::newRow("camera at 30 on a 15 track") << 15 << qint64(33'333) << QList<qint64>{0, -3'000, 3'000} << 150;
        // 600 frames arrive and one in four is due: 150.
        QTest::newRow("screen at 60 on a 15 track") << 15 << qint64(16'667) << QList<qint64>{0} << 150;
        QTest::newRow("slow source keeps all it has") << 15 << qint64(100'000) << QList<qint64>{0} << 100;
    }

    void keepsTheTrackRate()
    {
        QFETCH(int, trackRate);
        QFETCH(qint64, periodUs);
        QFETCH(QList<qint64>, jitterUs);
        QFETCH(int, expected);
        const int taken = takenOverTenSeconds(trackRate, periodUs, jitterUs);
        // One frame of slack covers rounding at the ends: a period of 33,333 yields 301 arrivals,
        // not 300.
        QVERIFY2(qAbs(taken - expected) <= 1, qPrintable(QStringLiteral("took %1 of %2").arg(taken).arg(expected)));
    }

    void aPauseStartsANewScheduleInsteadOfABurst()
    {
        FrameRateLimiter limiter(15);
        QVERIFY(limiter.admit(0));
        QVERIFY(limiter.admit(66'667));
        // Two seconds without frames, then a 60 frames/s source: still one frame per slot.
        int taken = 0;
        // This second brings 60 frames for about 15 slots. If the slots missed during the pause
        // were made up for, many more would pass.
        for (qint64 at = 2'000'000; at < 3'000'000; at += 16'667)
            taken += limiter.admit(at) ? 1 : 0;
        QVERIFY2(taken <= 16, qPrintable(QString::number(taken)));
        // The lower bound catches a limiter that stays shut after the pause.
        QVERIFY(taken >= 14);
    }
};

QTEST_APPLESS_MAIN(FrameRateLimiterTest)
#include "tst_frame_rate_limiter.moc"
