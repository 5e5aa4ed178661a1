#pragma once

#include "tests/support/event_loop_wait.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>

// A PulseAudio server of the test's own on a private socket, for the room's real device
// path: a null sink "lesson" as the loudspeaker (its monitor records what it played), and
// as microphones
// - "tone": a 440 Hz sine source, the default; it hands its sound over two seconds at a
//   time, whatever its clients ask for;
// - "voice": a virtual source over the monitor of a null sink "mouth", which hands its
//   sound over in blocks as small as its clients ask for. What is played into "mouth"
//   (by one of the `extraModules`, or by a program) is what it hears.
// A process's sound devices connect to one server, once: set PULSE_SERVER to `address()`
// before the first use of the media devices.
class SoundServer {
public:
    explicit SoundServer(QStringList extraModules = {}) : extraModules(std::move(extraModules)) {}
    ~SoundServer() { stop(); }

    static bool installed()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    }

    bool start()
    {
        QFile script(folder.filePath(QStringLiteral("default.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        QStringList lines{
            QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socketPath()),
            QStringLiteral("load-module module-null-sink sink_name=lesson rate=48000 channels=1"),
            QStringLiteral("load-module module-sine-source source_name=tone rate=48000 frequency=440"),
            QStringLiteral("load-module module-null-sink sink_name=mouth rate=48000 channels=1"),
            QStringLiteral("load-module module-virtual-source source_name=voice master=mouth.monitor"),
        };
        for (const QString& module : extraModules)
            lines.append(QStringLiteral("load-module ") + module);
        lines += {QStringLiteral("set-default-sink lesson"), QStringLiteral("set-default-source tone")};
        script.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        server.setProcessEnvironment(environment);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemon=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr")});
        return server.waitForStarted() && runEventLoopUntil([this] { return QFile::exists(socketPath()); }, 20'000);
    }
    void stop()
    {
        server.terminate();
        server.waitForFinished();
        QFile::remove(socketPath());
    }

    QString address() const { return QStringLiteral("unix:") + socketPath(); }
    QString socketPath() const { return folder.filePath(QStringLiteral("native")); }

private:
    QStringList extraModules;
    QTemporaryDir folder;
    QProcess server;
};

// Records a source of the server (mono float at 48 kHz, in 20 ms blocks) from its start.
class Recorder {
public:
    Recorder(const QString& server, const QString& device)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(folder.filePath(QStringLiteral("recorded.raw")));
        process.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=") + device, QStringLiteral("--raw"),
                       QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                       QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=20")});
        process.waitForStarted();
    }
    qint64 recordedSamples() const
    {
        return QFileInfo(folder.filePath(QStringLiteral("recorded.raw"))).size() / qint64(sizeof(float));
    }
    QList<float> finish()
    {
        process.terminate();
        process.waitForFinished();
        QFile file(folder.filePath(QStringLiteral("recorded.raw")));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QList<float> samples(bytes.size() / qsizetype(sizeof(float)));
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * sizeof(float));
        return samples;
    }

private:
    QTemporaryDir folder;
    QProcess process;
};
