#include "platform/window/qt_screen_geometry.h"

#include "platform/window/window_error.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace wm {

namespace {

Display fromScreen(const QScreen& screen)
{
    const QRect available = screen.availableGeometry();
    return Display{screen.geometry().size(), available.topLeft(), available.size()};
}

}  // namespace

QCoro::Task<Display> QtScreenGeometry::primaryDisplay()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw WindowError("there is no display");
    co_return fromScreen(*screen);
}

QCoro::Task<QList<Display>> QtScreenGeometry::allDisplays()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        throw WindowError("there is no display");
    QList<Display> displays;
    for (const QScreen* screen : screens)
        displays.append(fromScreen(*screen));
    co_return displays;
}

QCoro::Task<QPoint> QtScreenGeometry::cursorScreenPoint()
{
    if (!QGuiApplication::primaryScreen())
        throw WindowError("there is no display");
    co_return QCursor::pos();
}

}  // namespace wm
