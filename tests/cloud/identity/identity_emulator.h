#pragma once

#include "tests/support/child_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The identity emulator of the firebase-tools package (installed by scripts/setup --tests into
// third_party/ and named by MIVORA_FIREBASE_TOOLS), run offline on free loopback ports.
class IdentityEmulator {
public:
    static QString cli()
    {
        const QString folder = qEnvironmentVariable("MIVORA_FIREBASE_TOOLS");
        const QString script = folder + QStringLiteral("/node_modules/firebase-tools/lib/bin/firebase.js");
        return QFile::exists(script) ? script : QString();
    }

    // Starts it and waits until it answers; false (with the reason in `problem`) when it
    // is not installed or does not come up.
    bool start(const QString& projectId)
    {
        if (cli().isEmpty()) {
            problem = QStringLiteral("firebase-tools is not installed (run scripts/setup --tests)");
            return false;
        }
        port = freePort();
        const QJsonObject config{
            {QStringLiteral("emulators"),
             QJsonObject{{QStringLiteral("auth"), endpoint(port)},
                         {QStringLiteral("hub"), endpoint(freePort())},
                         {QStringLiteral("logging"), endpoint(freePort())},
                         {QStringLiteral("ui"), QJsonObject{{QStringLiteral("enabled"), false}}}}}};
        QFile file(folder.filePath(QStringLiteral("firebase.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0)
            return false;
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("node"), {cli(), QStringLiteral("emulators:start"), QStringLiteral("--only"),
                                               QStringLiteral("auth"), QStringLiteral("--project"), projectId});
        // Start-up takes a few seconds; the limit only guards against a hang.
        const bool ready = QTest::qWaitFor(
            [this] {
                output += process.readAll();
                return output.contains("All emulators ready") || process.state() == QProcess::NotRunning;
            },
            180000);
        if (!ready || !output.contains("All emulators ready")) {
            problem = QStringLiteral("the emulator did not start: ") + QString::fromUtf8(output.right(2000));
            return false;
        }
        return true;
    }

    ~IdentityEmulator()
    {
        stopChildProcess(process);
    }

    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    QString problem;

private:
    static QJsonObject endpoint(quint16 port)
    {
        return {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}};
    }
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    QTemporaryDir folder;
    QProcess process;
    QByteArray output;
    quint16 port = 0;
};
