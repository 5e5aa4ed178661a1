#pragma once

#include "localservice/room_hub.h"
#include "platform/rtc/room.h"
#include "tests/localservice/service_fixture.h"


// A local service with a room hub, and clients that join its rooms with tokens it issued.
struct RoomFixture : ServiceFixture {
    localservice::RoomHub* hub = nullptr;

    explicit RoomFixture(localservice::RoomHub::Options options = fastHub())
    {
        hub = localservice::attachRoomHub(*service, options);
    }

    static localservice::RoomHub::Options fastHub()
    {
        localservice::RoomHub::Options options;
        options.pingInterval = std::chrono::milliseconds(50);
        options.maxMissedPongs = 3;
        return options;
    }

    QString token(const QString& identity, const QString& room = QStringLiteral("lesson-1"),
                  const QString& role = QStringLiteral("student")) const
    {
        localservice::RoomGrant grant;
        grant.room = room;
        grant.identity = identity;
        grant.name = identity.toUpper();
        grant.metadata = QStringLiteral("{\"role\":\"%1\"}").arg(role);
        return service->roomTokens().issue(grant);
    }

    rtc::RoomPtr join(const QString& identity, const QString& room = QStringLiteral("lesson-1"),
                      rtc::Room::Options options = {})
    {
        rtc::RoomPtr joined = rtc::Room::create(options);
        awaitTask(joined->connect(service->roomHubUrl().toString(), token(identity, room)));
        return joined;
    }
};

// A client frame (masked, as clients must send them) with the given opcode (0x1 text,
// 0xA pong ...), for tests that speak to the hub over a bare socket.
inline QByteArray maskedClientFrame(quint8 opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xff));
    }
    const QByteArray mask("\x11\x22\x33\x44", 4);
    frame.append(mask);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

// Every event of the given kinds that a listener delivers, in order.
struct EventLog {
    std::shared_ptr<QList<rtc::RoomEvent>> events = std::make_shared<QList<rtc::RoomEvent>>();

    EventLog(rtc::RoomListener& listener, const QList<rtc::RoomEventKind>& kinds) { record(listener, kinds); }
    // Logs through a listener of `room` of its own, kept as long as the log.
    EventLog(const rtc::RoomPtr& room, const QList<rtc::RoomEventKind>& kinds) : ownListener(room->createListener())
    {
        record(*ownListener, kinds);
    }
    QList<rtc::RoomEventKind> kinds() const
    {
        QList<rtc::RoomEventKind> seen;
        for (const rtc::RoomEvent& event : *events)
            seen.append(event.kind);
        return seen;
    }
    qsizetype size() const { return events->size(); }
    const rtc::RoomEvent& last() const { return events->last(); }

private:
    void record(rtc::RoomListener& listener, const QList<rtc::RoomEventKind>& kinds)
    {
        for (rtc::RoomEventKind kind : kinds)
            listener.on(kind, [events = events](const rtc::RoomEvent& event) { events->append(event); });
    }

    std::shared_ptr<rtc::RoomListener> ownListener;
};
