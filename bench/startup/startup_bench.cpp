// Process start to the first painted frame of the root screen, with the real start-up on a
// prepared embedded default, against a bare Qt Widgets program showing a window of the same
// size (built with this bench), run in turn in one run. Offscreen unless QT_QPA_PLATFORM
// says otherwise (run under xvfb-run with QT_QPA_PLATFORM=xcb for the X11 figure).
//
//   bench_startup [runs]
//
// Each run is a fresh process: this program with --child does what the host program does
// (loads the shipped module library, creates its engine and a 1180 x 820 view, opens the
// host's channels and runs the loop), so loading the library is counted, and it reports the
// root's first paint.

#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "host/linux/engine_api.h"
#include "host/linux/host_channels.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The root screen is the module's own class, known here by name only: this program links
// none of the module, which it loads as the host does. The root's frame is the first paint
// of the root or of a widget inside it (a root covered by its screens gets none itself).
class FirstRootPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && insideRoot(watched)) {
            std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }

private:
    static bool insideRoot(QObject* object)
    {
        for (; object; object = object->parent()) {
            if (object->inherits("MivoraApp"))
                return true;
        }
        return false;
    }
};

int child(const char* dataFolder)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string error;
    const std::optional<host::EngineApi> api = host::loadEngineModule(MIVORA_DATA_DIR "/libapp.so", error);
    if (!api) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const char* arguments[] = {"--data", dataFolder};
    const MivoraEngineProject project{sizeof(MivoraEngineProject), MIVORA_DATA_DIR, arguments, 2};
    MivoraEngine* engine = api->create(&project);
    if (!engine || !api->createView(engine, 1180, 820)) {
        std::fprintf(stderr, "the engine or its view could not be created\n");
        return 1;
    }
    FirstRootPaint probe;
    QCoreApplication::instance()->installEventFilter(&probe);
    int code;
    {
        host::HostChannels channels(*api, api->registrarMessenger(api->pluginRegistrar(engine, "host_channels")),
                                    engine);
        code = api->run(engine);
    }
    QCoreApplication::instance()->removeEventFilter(&probe);
    api->destroy(engine);
    return code;
}

// Milliseconds from starting `program` to the first paint it reports; negative on failure.
double firstPaintMs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNs();
    process.start(program, arguments);
    if (!process.waitForFinished(60'000))
        process.kill();
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype at = out.indexOf("painted ");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || at < 0)
        return -1;
    // Widgets painted in the same frame report too: the first line is the frame's.
    const qsizetype end = out.indexOf('\n', at);
    return double(out.mid(at + 8, end < 0 ? -1 : end - at - 8).trimmed().toLongLong() - started) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argv[2]);

    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : bench::fullOrQuick(9, 1);
    QTemporaryDir data;
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString bare = QStringLiteral(MIVORA_BARE_WINDOW);
    // The first runs seed the data folder and warm the file cache; they are not counted.
    if (firstPaintMs(self, {QStringLiteral("--child"), data.path()}) < 0 || firstPaintMs(bare, {}) < 0) {
        std::fprintf(stderr, "a start-up did not finish\n");
        return 1;
    }
    bool failed = false;
    const auto checked = [&failed](double ms) {
        failed = failed || ms < 0;
        return ms;
    };
    const bench::Pair pair = bench::sideBySide(
        runs, [&] { return checked(firstPaintMs(self, {QStringLiteral("--child"), data.path()})); },
        [&] { return checked(firstPaintMs(bare, {})); });
    if (failed) {
        std::fprintf(stderr, "a start-up did not finish\n");
        return 1;
    }
    const QByteArray what = "process start to the root's first frame (" + qgetenv("QT_QPA_PLATFORM") + ")";
    bench::report(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "process start to the root's first frame (offscreen)"
                                                                 : what.constData(),
                  pair, "ms", "a bare Qt Widgets program showing a 1180 x 820 window", "<= 1.5x");
    return 0;
}
