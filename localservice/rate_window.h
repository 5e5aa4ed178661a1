#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace localservice {

// Counts events per key over a sliding window (times from platform::clock()): a key is
// spent once `limit` events fell within the last `windowMs`, and is free again as soon as
// the oldest of them leaves the window.
class RateWindow {
public:
    RateWindow(int limit, qint64 windowMs) : limit(limit), windowMs(windowMs) {}

    bool spent(const QString& key);
    void record(const QString& key);
    // Milliseconds since the key's last event; none yet counts as forever.
    qint64 sinceLast(const QString& key);

private:
    // The key's events still inside the window, oldest first.
    QList<qint64> live(const QString& key);

    int limit;
    qint64 windowMs;
    QHash<QString, QList<qint64>> events;
};

}  // namespace localservice
