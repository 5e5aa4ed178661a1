#pragma once

#include "app/desktop_app.h"
#include "app/routing.h"

#include "app/widgets/asset_picture.h"

#include <QWidget>

class ModalSheet;
class SlidePager;

// The signed-out welcome screen: three slides to page through, dots for the slide in view,
// and the sign-in and register buttons, each opening its sheet over this screen.
class SplashScreen : public QWidget {
    Q_OBJECT

public:
    SplashScreen(const MivoraDesktopApp& app, GoFn go, QWidget* parent = nullptr);

    // Decodes what its first frame draws (the background and the first slide's picture) on
    // the application's pool, for a start that is about to show it.
    static void decodePicturesAhead();

    int slideIndex() const { return _slideIndex; }
    SlidePager* slidePager() const { return pager; }

    // Present a fresh sign-in or registration sheet over this screen.
    ModalSheet* openLogin();
    ModalSheet* openRegister();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The arrow keys page through the slides, as a drag or the wheel does, while no sheet
    // is open over them.
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModalSheet* _openSheet(QWidget* sheet);

    MivoraDesktopApp app;
    GoFn go;
    SlidePager* pager;
    AssetPicture background;  // null when the picture cannot be loaded: the gradient shows alone
    int _slideIndex = 0;
    bool greetingPrepared = false;
};
