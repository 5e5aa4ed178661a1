// The sign-in sheet as a click opens it: built, laid out and drawn, offscreen, the first
// time in the process (when every font the sheet needs is found for the first time) beside
// later openings in the same run. The goal is that the first costs no more than a frame
// beyond the others, with the bundled emoji font and without it (--without-emoji; to stand
// for a machine without any emoji font, also point FONTCONFIG_FILE at an empty config).

#include "app/auth/auth_controller.h"
#include "app/screens/auth/login_sheet.h"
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

// Milliseconds from building the sheet to its first picture.
double openSheet(AuthController& auth, QWidget& window)
{
    QElapsedTimer clock;
    clock.start();
    auto* sheet = new LoginSheet(&auth, [](const QString&) {}, &window);
    sheet->resize(560, sheet->sizeHint().height());
    sheet->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage frame(sheet->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    sheet->render(&painter);
    painter.end();
    const double ms = clock.nsecsElapsed() / 1e6;
    delete sheet;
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

    AuthController auth(nullptr);
    QWidget window;
    window.resize(1180, 820);
    window.show();
    QCoreApplication::processEvents();

    const double first = openSheet(auth, window);
    QList<double> later;
    for (int i = 0; i < laterOpenings; ++i)
        later.append(openSheet(auth, window));
    const bench::Pair pair{first, bench::median(later)};
    bench::report(withoutEmoji ? "first sheet, without the emoji font" : "first sheet, with the emoji font", pair, "ms",
                  "later openings, median", "first within one frame (16.7 ms) of the later ones");
    std::printf("  the first costs %.1f ms more: %s\n", pair.ours - pair.baseline,
                pair.ours - pair.baseline <= frameMs ? "met" : "not met");
    return 0;
}
