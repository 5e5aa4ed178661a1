#pragma once

#include <QString>
#include <functional>

class JoinedRoom;

// The root's routing operations as the screens receive them.
using GoFn = std::function<void(const QString& screen)>;
using OpenLobbyFn = std::function<void(const QString& lessonId)>;
using OpenRoomFn = std::function<void(JoinedRoom joined, const QString& title, bool isTutor)>;
