#pragma once

#include <QString>
#include <QStringList>

// The annotation overlay as a tutor sees it: the program's window in overlay mode on a
// desktop of the tour's own (Xvfb, the openbox window manager and the xcompmgr compositor),
// over a slide shown in another program's window, through the window layer and the Linux
// runner's overlay code. The pictures are the screen as the compositor shows it.
namespace overlay_on_desktop {

inline constexpr char argument[] = "--overlay-on-desktop";

// In the tour: runs this program again with `argument` and `outDir`, and gives the
// pictures it was to write there (a failed run leaves them missing); none when there is no
// desktop to take them on (the reason is printed).
QStringList shoot(const QString& outDir);

// That run, from its start: the desktop must be up before the application object exists.
int run(int argc, char** argv, const QString& outDir);

}  // namespace overlay_on_desktop
