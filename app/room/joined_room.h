#pragma once

#include "app/room/session_logger.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_listener.h"

#include <QCoro/QCoroTask>
#include <memory>

// The three objects a join creates: the room, its event listener and the lesson's logger.
// One owner at a time holds them (the lobby while it joins, the root while it builds the
// room screen, then that screen) and hands them on by moving this object.
class JoinedRoom {
public:
    JoinedRoom() = default;
    JoinedRoom(rtc::RoomPtr room, std::shared_ptr<rtc::RoomListener> listener, std::shared_ptr<SessionLogger> logger);
    JoinedRoom(JoinedRoom&&) noexcept = default;
    JoinedRoom& operator=(JoinedRoom&&) noexcept = default;
    JoinedRoom(const JoinedRoom&) = delete;
    JoinedRoom& operator=(const JoinedRoom&) = delete;

    rtc::Room* room() const { return roomRef.get(); }
    rtc::RoomListener* listener() const { return listenerRef.get(); }
    SessionLogger* logger() const { return loggerRef.get(); }
    // All three are held: a room screen can be built over them.
    bool complete() const { return roomRef && listenerRef && loggerRef; }
    bool empty() const { return !roomRef && !listenerRef && !loggerRef; }

private:
    friend QCoro::Task<void> releaseJoinedRoom(JoinedRoom joined);

    rtc::RoomPtr roomRef;
    std::shared_ptr<rtc::RoomListener> listenerRef;
    std::shared_ptr<SessionLogger> loggerRef;
};

// Disposes the logger and the listener, then disconnects and disposes the room. Each step
// runs even when an earlier one fails; failures are only logged.
QCoro::Task<void> releaseJoinedRoom(JoinedRoom joined);
