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
    queued.clear();
    co_return;
}

void RoomListener::post(const RoomEvent& event)
{
    if (disposed || !handlers.contains(event.kind))
        return;
    queued.push_back(event);
    scheduleDelivery();
}

void RoomListener::scheduleDelivery()
{
    if (!std::exchange(deliveryPosted, true))
        QMetaObject::invokeMethod(this, &RoomListener::deliverQueued, Qt::QueuedConnection);
}

void RoomListener::deliverQueued()
{
    deliveryPosted = false;
    const QPointer<RoomListener> alive(this);
    while (alive && !disposed && !queued.empty()) {
        const RoomEvent event = std::move(queued.front());
        queued.pop_front();
        // Should a handler run a nested event loop (a dialog's), the events still queued
        // are delivered from there, before any raised later.
        if (!queued.empty())
            scheduleDelivery();
        const QList<Handler> current = handlers.value(event.kind);
        for (const Handler& handler : current) {
            // Checked before each handler: an earlier one may have disposed of the listener.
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
    }
}

}  // namespace rtc
