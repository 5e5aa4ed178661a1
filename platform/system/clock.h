#pragma once

#include <QDateTime>

namespace platform {

// The one source of "now" for logic that depends on the time of day, so tests can set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // Now as milliseconds since the epoch: for stamps that need no local time (a
    // conversion to local time is costly where it runs on every write).
    virtual qint64 nowMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }
};

// The clock in use; the system clock unless a test installed another.
const Clock& clock();
// Installs a clock (not owned); nullptr goes back to the system clock.
void setClock(const Clock* clock);

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start) : current(std::move(start)) {}
    QDateTime now() const override { return current; }
    qint64 nowMSecsSinceEpoch() const override { return current.toMSecsSinceEpoch(); }
    void set(QDateTime time) { current = std::move(time); }
    void advance(qint64 ms) { current = current.addMSecs(ms); }

private:
    QDateTime current;
};

}  // namespace platform
