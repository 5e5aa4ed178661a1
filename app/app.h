#pragma once

#include "app/desktop_app.h"
#include "app/room/joined_room.h"
#include "app/routing.h"

#include <QWidget>

class FadeSwitcher;

// The home of the application: decides which one screen fills the window, starts and
// stops the workspace data controllers by the signed-in user's role, and hands the
// routing operations down to the screens.
//
// It is built before the cloud services open, so that the window's first frame is its boot
// splash: until start() hands it the controllers it shows nothing else.
class MivoraApp : public QWidget {
    Q_OBJECT

public:
    explicit MivoraApp(QWidget* parent = nullptr);
    explicit MivoraApp(const MivoraDesktopApp& app, QWidget* parent = nullptr);

    // Takes the controllers, once; the screens follow the sign-in state from here on.
    void start(const MivoraDesktopApp& controllers);

    void go(const QString& screen);
    void openLobby(const QString& lessonId);
    // Shows the room screen over a joined room; a room that no screen takes is released.
    void openRoom(JoinedRoom joined, const QString& title, bool isTutor);

    QString screen() const { return _screen; }
    // The key of the screen on show ("screen-role-lessonId"); empty while the boot splash shows.
    QString screenKey() const { return _shownKey; }
    QWidget* currentScreen() const;
    const MivoraDesktopApp& controllers() const { return app; }

private:
    void rebuild();
    void showBootSplash();
    void applyControllers(const QString& role);
    void startSidebarControllersAfterFrame();
    void startSidebarControllers();
    QWidget* body(const QString& role);
    QWidget* lobbyGate(const QString& role);
    void applyBackground();

    MivoraDesktopApp app{};
    FadeSwitcher* switcher;

    QString _screen = QStringLiteral("splash");
    QString lessonId;
    bool initialised = false;
    // Held only while the room screen is being built, which takes it.
    JoinedRoom joinedRoom;
    QString roomTitle;
    bool isTutor = false;

    QString _shownKey;
    bool bootSplashShown = false;
    bool watchingAnnotation = false;
    bool sidebarControllersPending = false;
};

// The boot splash: the logo on brand blue above a spinner, while the session is restored.
class BootSplash : public QWidget {
    Q_OBJECT

public:
    explicit BootSplash(QWidget* parent = nullptr);
};

// Shown to a signed-in administrator: this client is not for them.
class AdminBlockScreen : public QWidget {
    Q_OBJECT

public:
    AdminBlockScreen(const MivoraDesktopApp& app, GoFn go, QWidget* parent = nullptr);
};
