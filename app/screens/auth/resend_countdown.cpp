#include "app/screens/auth/resend_countdown.h"

#include "platform/system/clock.h"

ResendCountdown::ResendCountdown(QObject* parent) : QObject(parent)
{
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &ResendCountdown::tick);
}

void ResendCountdown::start()
{
    deadline = platform::clock().now().addSecs(seconds);
    left = seconds;
    timer.start();
    emit changed();
}

void ResendCountdown::tick()
{
    const qint64 remainingMs = platform::clock().now().msecsTo(deadline);
    // A partial second still counts as one to wait.
    left = remainingMs <= 0 ? 0 : static_cast<int>(qMin<qint64>(seconds, (remainingMs + 999) / 1000));
    if (left == 0)
        timer.stop();
    emit changed();
}

QString ResendCountdown::label(int secondsLeft)
{
    return QStringLiteral("%1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
}
