#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// The wait before a reset code may be sent again: 120 seconds from the last successful send,
// counted on the program's clock (platform::clock) and looked at once a second.
class ResendCountdown : public QObject {
    Q_OBJECT

public:
    static constexpr int seconds = 120;

    explicit ResendCountdown(QObject* parent = nullptr);

    // Starts again at 120 seconds.
    void start();
    int secondsLeft() const { return left; }
    // "2:00", "1:05", "0:09".
    static QString label(int secondsLeft);

    // What the one-second timer runs: reads the clock, and stops at 0.
    void tick();

signals:
    void changed();

private:
    QDateTime deadline;
    QTimer timer;
    int left = 0;
};
