#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QWidget;

// Start-up of the application module, in its fixed order. Brings up settings, fonts,
// translations and the window with the root's boot splash in it; once that has been drawn,
// the cloud services and the controllers, which the root then takes. Returns 0 once the
// tree runs; when an awaited step fails it prints one line naming the step on stderr and
// returns a non-zero exit code, and no screen but the boot splash is ever built (that one
// is removed again).
QCoro::Task<int> mivoraMain(QWidget* view, QStringList arguments, QString dataDir);
