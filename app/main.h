#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QWidget;

// Start-up of the application module, in its fixed order. Brings up settings, fonts,
// translations, the window, the cloud services and the controllers, then fills `view`
// with the screen tree. Returns 0 once the tree runs; when an awaited step fails it
// prints one line naming the step on stderr and returns a non-zero exit code, and the
// tree is never built.
QCoro::Task<int> mivoraMain(QWidget* view, QStringList arguments, QString dataDir);
