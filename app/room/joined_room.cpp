#include "app/room/joined_room.h"

#include "app/common/dropped_failures.h"

JoinedRoom::JoinedRoom(rtc::RoomPtr room, std::shared_ptr<rtc::RoomListener> listener,
                       std::shared_ptr<SessionLogger> logger)
    : roomRef(std::move(room))
    , listenerRef(std::move(listener))
    , loggerRef(std::move(logger))
{
}

QCoro::Task<void> releaseJoinedRoom(JoinedRoom joined)
{
    if (joined.loggerRef)
        co_await dropped::ignoringFailure([&] { return joined.loggerRef->dispose(); }, "Ending the diagnostics");
    if (joined.listenerRef)
        co_await dropped::ignoringFailure([&] { return joined.listenerRef->dispose(); }, "Freeing the room listener");
    if (joined.roomRef) {
        co_await dropped::ignoringFailure([&] { return joined.roomRef->disconnect(); }, "Disconnecting from the room");
        co_await dropped::ignoringFailure([&] { return joined.roomRef->dispose(); }, "Freeing the room");
    }
}
