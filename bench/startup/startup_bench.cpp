// Process start to a screen of the program, with the real start-up on a prepared embedded
// default, against a bare Qt Widgets program showing a window of the same size (built with
// this bench), run in turn in one run. Offscreen unless QT_QPA_PLATFORM says otherwise (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for the X11 figures).
//
//   bench_startup [runs]
//
// Each run is a fresh process: this program with --child does what the host program does
// (loads the shipped module library, creates its engine and a 1180 x 820 view, opens the
// host's channels and runs the loop), so loading the library is counted, and it reports the
// first paint of the screen it waits for: the root's first frame (its boot splash), the
// welcome screen (signed out) or the calendar with its lessons (signed in). The data
// folders are prepared by bench_startup_seed, with the demo data once and 100 times over;
// the last measures start the 100-times folder against the demo data's, and with the port it
// was last served at taken by another program against the same start with the port free.
// Beside the bare program, each first screen is also measured against its floor: the bare
// program drawing that screen's texts in the program's fonts (bench_startup_texts for the
// calendar, bench_startup_welcome for the welcome screen, which also decodes and draws the
// pictures of its first frame), which pays what no program showing them can skip.

#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "host/linux/engine_api.h"
#include "host/linux/host_channels.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The screens are the module's own classes, known here by name only: this program links
// none of the module, which it loads as the host does.
enum class Screen { rootFrame, welcome, calendar };

bool insideClass(const QObject* object, const char* className)
{
    for (; object; object = object->parent()) {
        if (object->inherits(className))
            return true;
    }
    return false;
}

bool insideNamed(const QObject* object, QLatin1String name)
{
    for (; object; object = object->parent()) {
        if (object->objectName() == name)
            return true;
    }
    return false;
}

// Whether a paint of `widget` draws the screen. The root's frame is the first paint of the
// root or of a widget inside it (a root covered by its screens gets none itself); the
// welcome screen counts once its sign-in button is drawn (its own background is painted
// first, and its pictures and text can take tens of milliseconds more); the calendar once it
// shows its lessons, which is when its next-lesson banner appears.
bool draws(Screen screen, const QObject* widget)
{
    switch (screen) {
    case Screen::rootFrame:
        return insideClass(widget, "MivoraApp");
    case Screen::welcome:
        return insideNamed(widget, QLatin1String("login")) && insideClass(widget, "SplashScreen");
    case Screen::calendar:
        return insideNamed(widget, QLatin1String("nextUpBanner"));
    }
    return false;
}

class FirstScreenPaint : public QObject {
public:
    explicit FirstScreenPaint(Screen screen) : screen(screen) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && draws(screen, watched)) {
            std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }

private:
    Screen screen;
};

int child(const char* dataFolder, Screen screen)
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
    FirstScreenPaint probe(screen);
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

// A data folder prepared by bench_startup_seed.
struct Folder {
    QTemporaryDir dir;
    bool ready = false;

    Folder(int scale, bool signedIn)
    {
        QStringList arguments = {dir.path(), QString::number(scale)};
        if (signedIn)
            arguments.append(QStringLiteral("signed-in"));
        ready = QProcess::execute(QStringLiteral(MIVORA_SEED_FOLDER), arguments) == 0;
    }
    QString path() const { return dir.path(); }
    // The port the folder asks for first: the one it was last served at.
    quint16 previousPort() const
    {
        QFile record(QDir(dir.path()).filePath(QStringLiteral("localservice/files-base")));
        return record.open(QIODevice::ReadOnly) ? quint16(QUrl(QString::fromUtf8(record.readAll()).trimmed()).port())
                                                : 0;
    }
};

// Another program holding a port on the loopback address (a plain socket: this program
// links no more of the toolkit than the host does).
class PortHolder {
public:
    explicit PortHolder(quint16 port) : socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held = port != 0 && socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(socket, 1) == 0;
    }
    ~PortHolder()
    {
        if (socket >= 0)
            ::close(socket);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool holds() const { return held; }

private:
    int socket;
    bool held = false;
};

const char* const screenNames[] = {"frame", "welcome", "calendar"};

QStringList childArguments(const Folder& folder, Screen screen)
{
    return {QStringLiteral("--child"), folder.path(), QString::fromLatin1(screenNames[int(screen)])};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        for (int screen = 0; screen < 3; ++screen) {
            if (qstrcmp(argv[3], screenNames[screen]) == 0)
                return child(argv[2], Screen(screen));
        }
        return 2;
    }
    QCoreApplication application(argc, argv);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : bench::fullOrQuick(9, 1);
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString bare = QStringLiteral(MIVORA_BARE_WINDOW);
    const Folder signedOut(1, false);
    const Folder signedIn(1, true);
    const Folder signedOutLarge(100, false);
    const Folder signedInLarge(100, true);
    if (!signedOut.ready || !signedIn.ready || !signedOutLarge.ready || !signedInLarge.ready) {
        std::fprintf(stderr, "a data folder could not be prepared\n");
        return 1;
    }
    const QByteArray platform =
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QByteArrayLiteral("offscreen") : qgetenv("QT_QPA_PLATFORM");
    const char* bareName = "a bare Qt Widgets program showing a 1180 x 820 window";
    bool failed = false;
    const auto checked = [&failed](double ms) {
        failed = failed || ms < 0;
        return ms;
    };
    const auto start = [&](const Folder& folder, Screen screen) {
        return checked(firstPaintMs(self, childArguments(folder, screen)));
    };

    struct Measure {
        const char* what;
        const Folder& folder;
        Screen screen;
        const char* goal;
    };
    const Measure measures[] = {
        {"process start to the root's first frame", signedOut, Screen::rootFrame, "<= 1.5x"},
        {"process start to the welcome screen, signed out, demo data", signedOut, Screen::welcome, "<= 2x"},
        {"process start to the welcome screen, signed out, 100 x the demo data", signedOutLarge, Screen::welcome,
         "<= 2x"},
        {"process start to the calendar with its lessons, signed in, demo data", signedIn, Screen::calendar, "<= 2x"},
        {"process start to the calendar with its lessons, signed in, 100 x the demo data", signedInLarge,
         Screen::calendar, "<= 2x, and within 1.2x of the demo data's"},
    };
    for (const Measure& measure : measures) {
        // The first runs warm the file cache and the folder's first start; they are not counted.
        if (start(measure.folder, measure.screen) < 0 || checked(firstPaintMs(bare, {})) < 0)
            break;
        const bench::Pair pair = bench::sideBySide(
            runs, [&] { return start(measure.folder, measure.screen); }, [&] { return checked(firstPaintMs(bare, {})); });
        if (failed)
            break;
        const QByteArray what = QByteArray(measure.what) + " (" + platform + ")";
        bench::report(what.constData(), pair, "ms", bareName, measure.goal);
    }

    // The floors under the first screens: a program drawing a screen's texts (and pictures) in
    // the program's fonts, against the bare one, and the screen's starts against that floor,
    // each in turn.
    struct Floor {
        QString program;
        const char* name;
        std::vector<Measure> measures;
    };
    const Floor floors[] = {
        {QStringLiteral(MIVORA_TEXTS_WINDOW),
         "the bare program drawing the calendar screen's texts in its fonts",
         {{"process start to the calendar with its lessons, signed in, demo data", signedIn, Screen::calendar, "<= 2x"},
          {"process start to the calendar with its lessons, signed in, 100 x the demo data", signedInLarge,
           Screen::calendar, "<= 2x"}}},
        {QStringLiteral(MIVORA_WELCOME_WINDOW),
         "the bare program drawing the welcome screen's texts in its fonts and its pictures",
         {{"process start to the welcome screen, signed out, demo data", signedOut, Screen::welcome, "<= 2x"},
          {"process start to the welcome screen, signed out, 100 x the demo data", signedOutLarge, Screen::welcome,
           "<= 2x"}}},
    };
    for (const Floor& floor : floors) {
        const auto floorStart = [&] { return checked(firstPaintMs(floor.program, {})); };
        if (!failed) {
            const bench::Pair pair =
                bench::sideBySide(runs, floorStart, [&] { return checked(firstPaintMs(bare, {})); });
            const QByteArray what = "the floor: " + QByteArray(floor.name) + " (" + platform + ")";
            if (!failed)
                bench::report(what.constData(), pair, "ms", bareName, "none (it is the floor)");
        }
        for (const Measure& measure : floor.measures) {
            if (failed)
                break;
            const bench::Pair pair =
                bench::sideBySide(runs, [&] { return start(measure.folder, measure.screen); }, floorStart);
            const QByteArray what = QByteArray(measure.what) + " (" + platform + ")";
            if (!failed)
                bench::report(what.constData(), pair, "ms", floor.name, measure.goal);
        }
    }

    // Flat with the data: the same start at 100 times the data against the demo data, in turn.
    // The difference sought is a few milliseconds, in starts that vary by tens on a shared
    // machine: three times the pairs.
    if (!failed) {
        const bench::Pair pair = bench::sideBySide(
            3 * runs, [&] { return start(signedInLarge, Screen::calendar); },
            [&] { return start(signedIn, Screen::calendar); });
        const QByteArray what = "process start to the calendar with its lessons, signed in, 100 x the demo data ("
                                + platform + ")";
        if (!failed)
            bench::report(what.constData(), pair, "ms", "the same start with the demo data", "<= 1.2x");
    }

    // Each start with the port taken finds the port of the start before it taken, so every
    // one of them serves the folder at a new port.
    const auto withPreviousPortTaken = [&] {
        const PortHolder other(signedInLarge.previousPort());
        if (!other.holds())
            return checked(-1);
        return start(signedInLarge, Screen::calendar);
    };
    if (!failed) {
        const bench::Pair pair = bench::sideBySide(runs, withPreviousPortTaken,
                                                   [&] { return start(signedInLarge, Screen::calendar); });
        const QByteArray what = "process start to the calendar, signed in, 100 x the demo data, the port of the "
                                "last start taken ("
                                + platform + ")";
        if (!failed)
            bench::report(what.constData(), pair, "ms", "the same start with the port free", "<= 1.1x");
    }
    if (failed) {
        std::fprintf(stderr, "a start-up did not finish\n");
        return 1;
    }
    return 0;
}
