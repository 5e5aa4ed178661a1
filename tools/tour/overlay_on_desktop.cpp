#include "tools/tour/overlay_on_desktop.h"

#include "app/room/annotation_window.h"
#include "app/room/room_session.h"
#include "app/screens/home/annotation_overlay.h"
#include "app/screens/home/annotation_overlay_screen.h"
#include "app/theme/fonts.h"
#include "host/linux/host_channels.h"
#include "platform/engine/module/binary_messenger.h"
#include "platform/engine/module/engine.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "platform/window/qt_window_manager.h"
#include "tests/support/desktop_session.h"
#include "tools/tour/tour_scenes.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <QtMath>
#include <cstdio>

namespace overlay_on_desktop {

namespace {

using tour_scenes::runToEnd;
using tour_scenes::waitFor;

// The run's exit code when there is no desktop to take the pictures on (a machine without
// Xvfb, openbox or xcompmgr): the tour goes on without them.
constexpr int desktopMissing = 2;

const QString drawPicture = QStringLiteral("share-overlay-draw");
const QString passThroughPicture = QStringLiteral("share-overlay-passthrough");

// The Linux runner's answers on the module's overlay channel, with its overlay code acting
// on the program's window, as the runner wires them; the overlay calls no other channel.
class RunnerChannels : public engine::BinaryMessenger {
public:
    explicit RunnerChannels(QWidget* window)
        : overlay([window] { return std::uint32_t(window->winId()); })
        , engine(QString(), QStringList(), nullptr, *this)
    {
    }

    void send(const QString& channel, const QByteArray& message, ReplyCallback reply) override
    {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.constData()),
                                                  std::size_t(message.size()));
        engine::codec::Bytes answer;
        if (channel == QLatin1String(host::overlayInputChannel))
            answer = host::replyTo(bytes, [this](const auto& call) { return host::answerX11OverlayInput(call, overlay); });
        reply(QByteArray(reinterpret_cast<const char*>(answer.data()), qsizetype(answer.size())));
    }

    void setMessageHandler(const QString&, MessageHandler) override {}

private:
    host::X11Overlay overlay;
    engine::Engine engine;
};

// Another program's window showing the slide the tutor shares.
class SlideWindow : public QWidget {
public:
    explicit SlideWindow(QImage slide) : slide(std::move(slide)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgb(0xF7F8FA));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = slide.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), slide);
    }

private:
    QImage slide;
};

// What the compositor shows once each probe (a point in logical pixels) shows its colour;
// none when it never does: the overlay is not what the tutor should see.
std::optional<QImage> screenShowing(const QList<std::pair<QPoint, std::function<bool(QColor)>>>& probes)
{
    QImage shown;
    const bool showing = waitFor([&] {
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return std::all_of(probes.cbegin(), probes.cend(), [&](const auto& probe) {
            const QPoint pixel = probe.first * shown.devicePixelRatio();
            return shown.valid(pixel) && probe.second(shown.pixelColor(pixel));
        });
    });
    return showing ? std::optional(shown) : std::nullopt;
}

bool save(const std::optional<QImage>& picture, const QString& outDir, const QString& name)
{
    if (!picture) {
        std::fprintf(stderr, "tour: %s did not show its frame and stroke as drawn\n", qPrintable(name));
        return false;
    }
    return picture->save(QDir(outDir).filePath(name + QStringLiteral(".png")));
}

bool isYellow(QColor colour)
{
    return colour.red() > 200 && colour.green() > 150 && colour.blue() < 140;
}

bool isNotYellow(QColor colour)
{
    return !isYellow(colour);
}

bool isDark(QColor colour)
{
    return colour.lightness() < 80;
}

}  // namespace

QStringList shoot(const QString& outDir)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(argument), outDir});
    // A failure bound only: the desktop's programs start within seconds.
    if (!child.waitForFinished(120000))
        child.kill();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == desktopMissing)
        return {};
    // Named even when the run failed: the tour's check then finds them missing.
    QStringList written;
    for (const QString& name : {drawPicture, passThroughPicture})
        written << QDir(outDir).filePath(name + QStringLiteral(".png"));
    return written;
}

int run(int argc, char** argv, const QString& outDir)
{
    // The size of a common monitor; QT_SCALE_FACTOR, passed on by the tour, scales it.
    DesktopSession desktop(QStringLiteral("1920x1080x24"));
    if (!desktop.missing.isEmpty()) {
        std::fprintf(stderr, "tour: no overlay pictures: %s\n", qPrintable(desktop.missing));
        return desktopMissing;
    }
    QApplication application(argc, argv);
    const QString dataDir = QString::fromUtf8(MIVORA_DATA_DIR);
    platform::Settings::instance().load({});
    platform::setAssetsDir(QDir(dataDir).filePath(QStringLiteral("assets")));
    fonts::loadFonts();
    i18n::Translator::instance().init(
        QDir(dataDir).filePath(platform::Settings::instance().string(QStringLiteral("translationsFolder"))));

    SlideWindow slides(tour_scenes::sharedSlide());
    slides.setWindowTitle(QStringLiteral("Quadratic equations \u2014 Slides"));
    slides.showMaximized();

    // The program's window as its root keeps it: see-through while the overlay is on.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Mivora"));
    QObject::connect(&AnnotationWindowController::instance(), &AnnotationWindowController::activeChanged, &window,
                     [&window](bool on) { window.setAttribute(Qt::WA_TranslucentBackground, on); });
    wm::QtWindowManager manager(&window);
    wm::setWindowManager(&manager);
    const auto uninstall = qScopeGuard([] { wm::setWindowManager(nullptr); });
    RunnerChannels runner(&window);
    RoomSession session(true, nullptr, nullptr);
    auto* screen = new AnnotationOverlayScreen(&session, {}, {});
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    runToEnd(manager.setBounds(QRect(120, 90, 1180, 820)));
    runToEnd(manager.show());
    waitFor([&] { return window.isVisible() && slides.isVisible(); });

    runToEnd(AnnotationWindowController::instance().enter());
    if (!AnnotationWindowController::instance().active()) {
        std::fprintf(stderr, "tour: the runner refused overlay mode on the desktop\n");
        return 1;
    }
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (!waitFor([&] { return window.geometry() == area; })) {
        std::fprintf(stderr, "tour: the overlay did not cover the display\n");
        return 1;
    }

    // The tutor circles the parabola's lowest point.
    QList<QPointF> circle;
    const QSizeF size = screen->surface()->size();
    const double radius = size.height() * 0.08;
    for (int step = 0; step <= 48; ++step) {
        const double angle = step * 2 * M_PI / 48;
        circle << QPointF(size.width() * 0.5 + radius * std::cos(angle), size.height() * 0.72 + radius * std::sin(angle));
    }
    tour_scenes::drag(screen->surface(), circle);

    // The frame along the window's edge and the stroke in the first swatch's yellow, and the
    // dark toolbar.
    const QPoint leftEdge = area.topLeft() + QPoint(1, area.height() / 2);
    const QPoint onStroke = screen->surface()->mapToGlobal(circle.constFirst()).toPoint();
    const QPoint onToolbar = screen->toolbar()->mapToGlobal(QPoint(12, screen->toolbar()->height() / 2));
    const bool wroteDraw =
        save(screenShowing({{leftEdge, isYellow}, {onStroke, isYellow}, {onToolbar, isDark}}), outDir, drawPicture);
    runToEnd(screen->_setDrawing(false));
    const bool wrotePassThrough = save(
        screenShowing({{leftEdge, isNotYellow}, {onStroke, isYellow}, {onToolbar, isDark}}), outDir, passThroughPicture);
    runToEnd(AnnotationWindowController::instance().exit());
    return wroteDraw && wrotePassThrough ? 0 : 1;
}

}  // namespace overlay_on_desktop
