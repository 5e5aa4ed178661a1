// Measures, over several runs, the time from process start to the first painted frame of
// the root screen, offscreen, with the real start-up on a prepared embedded default.
//
//   bench_startup [runs]      prints each run and the median in ms
//
// Each run is a fresh process (this program with --child) so that the measured time
// includes loading, start-up and the first layout and paint.

#include "app/app.h"
#include "app/main.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class FirstRootPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<MivoraApp*>(watched)) {
            std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }
};

int child(int argc, char** argv, const QString& dataFolder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FirstRootPaint probe;
    application.installEventFilter(&probe);
    QWidget view;
    [](QWidget* view, QString folder) -> QCoro::Task<void> {
        const QStringList arguments{QStringLiteral("--data"), folder};
        const int code = co_await mivoraMain(view, arguments, QString::fromUtf8(MIVORA_DATA_DIR));
        if (code != 0)
            QCoreApplication::exit(code);
    }(&view, dataFolder);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir data;
    QList<double> times;
    // The first run seeds the data folder; it is a warm-up and not counted.
    for (int i = 0; i <= runs; ++i) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 started = monotonicNs();
        process.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child"), data.path()});
        process.waitForFinished(60'000);
        const QByteArray out = process.readAllStandardOutput();
        const qsizetype at = out.indexOf("painted ");
        if (process.exitCode() != 0 || at < 0) {
            std::fprintf(stderr, "run %d failed (exit %d)\n", i, process.exitCode());
            return 1;
        }
        const qint64 painted = out.mid(at + 8).trimmed().toLongLong();
        const double ms = double(painted - started) / 1e6;
        if (i > 0) {
            times << ms;
            std::printf("run %d: %.1f ms\n", i, ms);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to first root frame: median %.1f ms over %lld runs\n", times.at(times.size() / 2),
                static_cast<long long>(times.size()));
    return 0;
}
