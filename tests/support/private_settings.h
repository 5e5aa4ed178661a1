#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Keeps what a test process stores out of everybody else's: data folders go to the
// toolkit's test locations, and the platform's settings store (where the language chosen
// is kept) to a folder of this process's own. The test locations are one folder for
// every test, so tests running side by side would otherwise read each other's choices, and
// a test run by hand would change the user's own.
inline void usePrivateSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    static const QTemporaryDir folder;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder.path());
}
