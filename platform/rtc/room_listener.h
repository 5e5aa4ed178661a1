#pragma once

#include "platform/rtc/room_event.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <deque>
#include <functional>

namespace rtc {

// Event subscriptions on one room. Several listeners may watch one room; each delivers
// on the event loop, in the order the room raised the events. After `dispose()` no
// handler runs again, even for an event already queued. Handlers that throw are
// contained (logged), never reaching the event loop.
class RoomListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RoomEvent&)>;

    // Adds a handler for one kind; several per kind run in the order added.
    void on(RoomEventKind kind, Handler handler);
    QCoro::Task<void> dispose();
    bool isDisposed() const { return disposed; }

protected:
    bool event(QEvent* event) override;

private:
    friend class Room;
    explicit RoomListener(QObject* parent = nullptr) : QObject(parent) {}
    // Queues the event for delivery on the next turn of the event loop.
    void post(const RoomEvent& event);
    void scheduleDelivery();
    void deliverQueued();

    QHash<RoomEventKind, QList<Handler>> handlers;
    bool disposed = false;
    // Events a burst raised before the loop came round: one posted delivery takes them all,
    // in order.
    std::deque<RoomEvent> queued;
    bool deliveryPosted = false;
};

}  // namespace rtc
