#pragma once

#include "app/desktop_app.h"
#include "app/routing.h"

#include <QWidget>

// The signed-in workspace.
class ShellScreen : public QWidget {
    Q_OBJECT

public:
    ShellScreen(const MivoraDesktopApp& app, GoFn go, OpenLobbyFn openLobby, QWidget* parent = nullptr);
};
