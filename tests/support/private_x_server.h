#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// An Xvfb display of the test's own (so parallel tests never meet), stopped with the
// object. `display` stays empty when Xvfb is missing or does not come up.
class PrivateXServer {
public:
    QString display;

    explicit PrivateXServer(const QString& screen = QStringLiteral("1280x800x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        QString candidate;
        for (qint64 number = 300 + QCoreApplication::applicationPid() % 500; number < 1400; number += 7) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                candidate = QStringLiteral(":%1").arg(number);
                break;
            }
        }
        server.start(xvfb, {candidate, QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        if (!server.waitForStarted())
            return;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate.mid(1));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket) && waited.elapsed() < 20000 && server.state() == QProcess::Running)
            QThread::msleep(20);
        if (QFileInfo::exists(socket))
            display = candidate;
    }

    ~PrivateXServer()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        server.waitForFinished(5000);
    }

    // The environment of a program that should draw on this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        return environment;
    }

private:
    QProcess server;
};
