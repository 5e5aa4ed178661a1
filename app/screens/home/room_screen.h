#pragma once

#include "app/desktop_app.h"
#include "app/routing.h"

#include <QWidget>

// The live lesson.
class RoomScreen : public QWidget {
    Q_OBJECT

public:
    RoomScreen(const MivoraDesktopApp& app, GoFn go, rtc::Room* room, rtc::RoomListener* listener,
               SessionLogger* logger, const QString& title, bool isTutor, QWidget* parent = nullptr);
};
