#pragma once

#include <QString>
#include <functional>

namespace rtc {
class Room;
class RoomListener;
}  // namespace rtc
class SessionLogger;

// The root's routing operations as the screens receive them.
using GoFn = std::function<void(const QString& screen)>;
using OpenLobbyFn = std::function<void(const QString& lessonId)>;
using OpenRoomFn = std::function<void(rtc::Room* room, rtc::RoomListener* listener, SessionLogger* logger,
                                      const QString& title, bool isTutor)>;
