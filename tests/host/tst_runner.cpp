#include <QtTest>

// Runs the runner binary beside its stub module (see CMakeLists.txt) as the user would.
class TestRunner : public QObject {
    Q_OBJECT

private slots:
    void runsTheModuleAndReturnsItsExitCode()
    {
        QProcess runner;
        runner.start(RUNNER_PATH, {"a b", "-c"});
        QVERIFY(runner.waitForFinished(30000));
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(runner.readAllStandardOutput()).trimmed().split('\n'),
                 QStringList({"capture=unsupported", "overlay=false", "click=true", "rects=true",
                              "float=notImplemented", "updates=unavailable", "other=notImplemented", "args=a b|-c",
                              "data=data", "view=1180x820,hidden"}));
        QCOMPARE(runner.exitCode(), 42);
    }

    void failsWithOneLineWhenTheModuleIsMissing()
    {
        QTemporaryDir folder;
        const QString copy = folder.filePath("mivora");
        QVERIFY(QFile::copy(RUNNER_PATH, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(RUNNER_PATH)));

        QProcess runner;
        runner.start(copy, {});
        QVERIFY(runner.waitForFinished(30000));
        QCOMPARE(runner.exitCode(), 1);
        const QString error = QString::fromUtf8(runner.readAllStandardError());
        QVERIFY2(error.startsWith("Failed to load the application module: ") && error.count('\n') == 1,
                 qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"
