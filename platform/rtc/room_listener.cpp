#include "platform/rtc/room_listener.h"

#include <QDebug>
#include <QPointer>

namespace rtc {

void RoomListener::on(RoomEventKind kind, Handler handler)
{
    if (!disposed && handler)
        handlers[kind].append(std::move(handler));
}

QCoro::Task<void> RoomListener::dispose()
{
    disposed = true;
    handlers.clear();
    co_return;
}

void RoomListener::post(const RoomEvent& event)
{
    if (disposed || !handlers.contains(event.kind))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            // Checked at delivery: the listener may have been disposed since the event was queued.
            if (disposed)
                return;
            const QList<Handler> current = handlers.value(event.kind);
            const QPointer<RoomListener> alive(this);
            for (const Handler& handler : current) {
                if (!alive || disposed)
                    return;
                try {
                    handler(event);
                } catch (const std::exception& error) {
                    qWarning("A room event handler failed: %s", error.what());
                } catch (...) {
                    qWarning("A room event handler failed.");
                }
            }
        },
        Qt::QueuedConnection);
}

}  // namespace rtc
