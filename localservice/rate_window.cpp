#include "localservice/rate_window.h"

#include "platform/system/clock.h"

#include <limits>

namespace localservice {

QList<qint64> RateWindow::live(const QString& key)
{
    const auto found = events.find(key);
    if (found == events.end())
        return {};
    const qint64 now = platform::clock().nowMSecsSinceEpoch();
    found->removeIf([&](qint64 at) { return now - at >= windowMs; });
    if (found->isEmpty()) {
        // Keys of the past do not pile up.
        events.erase(found);
        return {};
    }
    return *found;
}

bool RateWindow::spent(const QString& key)
{
    return live(key).size() >= limit;
}

void RateWindow::record(const QString& key)
{
    live(key);
    events[key].append(platform::clock().nowMSecsSinceEpoch());
}

qint64 RateWindow::sinceLast(const QString& key)
{
    const QList<qint64> times = live(key);
    return times.isEmpty() ? std::numeric_limits<qint64>::max() : platform::clock().nowMSecsSinceEpoch() - times.last();
}

}  // namespace localservice
