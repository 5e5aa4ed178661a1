#include "platform/rtc/room_listener.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QPointer>

namespace rtc {

namespace {

// A plain posted event rather than a queued call: in a room of 16 every packet posts one
// delivery per listener, and a queued call's slot object and meta-call event made about a
// twentieth of the instructions of a round trip through the hub.
QEvent::Type deliveryEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

}  // namespace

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
        QCoreApplication::postEvent(this, new QEvent(deliveryEventType()));
}

bool RoomListener::event(QEvent* event)
{
    if (event->type() != deliveryEventType())
        return QObject::event(event);
    deliverQueued();
    return true;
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
