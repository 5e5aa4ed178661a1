#pragma once

#include "app/desktop_app.h"
#include "app/groups/models.h"
#include "app/routing.h"

#include <QWidget>
#include <optional>

// The waiting room before a lesson: device preview and the join button.
class LobbyScreen : public QWidget {
    Q_OBJECT

public:
    LobbyScreen(const MivoraDesktopApp& app, GoFn go, std::optional<GroupLesson> lesson,
                std::optional<StudentGroup> group, OpenRoomFn openRoom, QWidget* parent = nullptr);

    // The gate hands the lesson and group on again whenever the timetable changes.
    void setLesson(std::optional<GroupLesson> lesson, std::optional<StudentGroup> group);

    const std::optional<GroupLesson>& lesson() const { return _lesson; }
    const std::optional<StudentGroup>& group() const { return _group; }

private:
    std::optional<GroupLesson> _lesson;
    std::optional<StudentGroup> _group;
};
