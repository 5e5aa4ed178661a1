#pragma once

#include <QProcess>

// Stops a child the test started: asks it to end, and kills it if it has not after 30 s.
inline void stopChildProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
}
