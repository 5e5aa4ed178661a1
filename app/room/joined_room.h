#pragma once

#include "app/room/session_logger.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_listener.h"

#include <QCoro/QCoroTask>
#include <memory>

// The three objects a join creates: the room, its event listener and the lesson's logger.
// The video-room client shares them by reference count, while the root routes them as
// plain pointers; the owning references wait here from the moment the lobby hands the room
// over until the room screen claims them.
struct JoinedRoom {
    rtc::RoomPtr room;
    std::shared_ptr<rtc::RoomListener> listener;
    std::shared_ptr<SessionLogger> logger;
};

namespace lobby {

void holdForRoomScreen(JoinedRoom joined);
// Takes the held references of that room out of the hold; empty ones for a room that was
// never handed over or has been claimed already.
JoinedRoom claimJoinedRoom(const rtc::Room* room);

// Disposes the logger and the listener, then disconnects and disposes the room. Each step
// runs even when an earlier one fails; nothing is reported.
QCoro::Task<void> releaseJoinedRoom(JoinedRoom joined);

}  // namespace lobby
