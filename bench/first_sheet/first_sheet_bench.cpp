// The sign-in sheet as a click on the welcome screen opens it: the sheet built, laid out and
// drawn with the window, offscreen, the first time in the process (when every font the
// sheet needs beyond the welcome screen's is found for the first time) beside later
// openings in the same run. The goal is that the first costs no more than a frame beyond
// the others, with the bundled emoji font and without it (--without-emoji; to stand for a
// machine without any emoji font, also point FONTCONFIG_FILE at an empty config).

#include "app/auth/auth_controller.h"
#include "app/desktop_app.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/splash_screen.h"
#include "app/theme/fonts.h"
#include "bench/side_by_side.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>

namespace {

constexpr int laterOpenings = 15;
constexpr double frameMs = 1000.0 / 60;

// The window's next frame, as the screen would get it.
void drawFrame(QWidget& window, QImage& target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&target);
    window.render(&painter);
}

// Milliseconds from the click to the window's frame with the sheet in it; the sheet is
// closed again afterwards.
double openSheet(SplashScreen& welcome, QImage& frame)
{
    QElapsedTimer clock;
    clock.start();
    ModalSheet* presentation = welcome.openLogin();
    drawFrame(welcome, frame);
    const double ms = clock.nsecsElapsed() / 1e6;
    presentation->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool withoutEmoji = argc > 1 && std::strcmp(argv[1], "--without-emoji") == 0;
    const QDir fontsFolder(platform::assetsDir() + QStringLiteral("/fonts"));
    for (const QString& name : fonts::bundledFontFiles()) {
        if (!(withoutEmoji && name == QStringLiteral("NotoColorEmoji.ttf")))
            QFontDatabase::addApplicationFont(fontsFolder.filePath(name));
    }
    i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));

    // The welcome screen on show, as the user sees it before the click.
    AuthController auth(nullptr);
    const MivoraDesktopApp app{&auth, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    SplashScreen welcome(app, [](const QString&) {});
    welcome.resize(1180, 820);
    welcome.show();
    QImage frame(welcome.size(), QImage::Format_ARGB32_Premultiplied);
    drawFrame(welcome, frame);
    // The click comes later than the event loop's next turn.
    QCoreApplication::processEvents();

    const double first = openSheet(welcome, frame);
    QList<double> later;
    for (int i = 0; i < laterOpenings; ++i)
        later.append(openSheet(welcome, frame));
    const bench::Pair pair{first, bench::median(later)};
    bench::report(withoutEmoji ? "first sheet, without the emoji font" : "first sheet, with the emoji font", pair, "ms",
                  "later openings, median", "first within one frame (16.7 ms) of the later ones");
    std::printf("  the first costs %.1f ms more: %s\n", pair.ours - pair.baseline,
                pair.ours - pair.baseline <= frameMs ? "met" : "not met");
    return 0;
}
