#include "app/screens/home/lobby_joined_room.h"

#include <QHash>

namespace lobby {

namespace {

QHash<const rtc::Room*, JoinedRoom>& held()
{
    static QHash<const rtc::Room*, JoinedRoom> rooms;
    return rooms;
}

template <typename Step>
QCoro::Task<void> ignoringFailure(Step step)
{
    try {
        co_await step();
    } catch (...) {
    }
}

}  // namespace

void holdForRoomScreen(JoinedRoom joined)
{
    const rtc::Room* key = joined.room.get();
    held().insert(key, std::move(joined));
}

JoinedRoom claimJoinedRoom(const rtc::Room* room)
{
    return held().take(room);
}

QCoro::Task<void> releaseJoinedRoom(JoinedRoom joined)
{
    if (joined.logger)
        co_await ignoringFailure([&] { return joined.logger->dispose(); });
    if (joined.listener)
        co_await ignoringFailure([&] { return joined.listener->dispose(); });
    if (joined.room) {
        co_await ignoringFailure([&] { return joined.room->disconnect(); });
        co_await ignoringFailure([&] { return joined.room->dispose(); });
    }
}

}  // namespace lobby
