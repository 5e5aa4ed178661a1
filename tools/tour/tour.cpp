// Renders every screen that exists to OUTDIR/<screen>.png, offscreen, through the
// program's real start-up on a fresh embedded default with its demo data.
// With --check it then verifies that no picture is blank and exits non-zero if one is.

#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/main.h"
#include "app/screens/auth/login_sheet.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/otp_boxes.h"
#include "app/screens/auth/register_sheet.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/screens/auth/slide_pager.h"
#include "app/screens/auth/splash_screen.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr QSize windowSize(1180, 820);

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

class Tour {
public:
    explicit Tour(QString outDir) : outDir(std::move(outDir)) {}

    void shoot(const QString& name, QWidget* widget)
    {
        // Let cross-fades and first paints finish before the picture is taken.
        settle(250);
        const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path))
            std::fprintf(stderr, "tour: cannot write %s\n", qPrintable(path));
        written << path;
    }

    QStringList written;

private:
    QString outDir;
};

// Waits, with the event loop running, until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A click in the middle of a control, as the mouse would give it.
void click(QWidget* target)
{
    if (auto* button = qobject_cast<SButton*>(target))
        target = button->findChild<PressScale*>();
    if (!target)
        return;
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      {});
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(target, &release);
}

// The whole code arrives at once, as a paste would, since an unshown window has no focus
// to follow from box to box.
void enterCode(QWidget* sheet, const QString& code)
{
    auto* boxes = sheet->findChild<OtpBoxes*>();
    if (!boxes)
        return;
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, code);
    QCoreApplication::sendEvent(boxes->box(0), &key);
}

SButton* primaryOf(QWidget* sheet)
{
    for (SButton* button : sheet->findChildren<SButton*>(QStringLiteral("primary"))) {
        if (button->isVisibleTo(sheet))
            return button;
    }
    return nullptr;
}

// The code the local service most recently mailed to an address.
QString lastMailedCode(const QString& dataFolder, const QString& email)
{
    QFile log(QDir(dataFolder).filePath(QStringLiteral("outbox.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression code(QStringLiteral(" is (\\d{4})\\b"));
    QString found;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        const auto match = code.match(line);
        if (line.contains(QLatin1Char('<') + email + QLatin1Char('>')) && match.hasMatch())
            found = match.captured(1);
    }
    return found;
}

// The welcome screen's slides and every step of both sheets, reached as a user would get
// there; the sign-in step once more with an error banner.
void shootWelcomeAndSheets(Tour& tour, QWidget* view, MivoraApp* root, const QString& dataFolder)
{
    auto* welcome = qobject_cast<SplashScreen*>(root->currentScreen());
    if (!welcome) {
        std::fprintf(stderr, "tour: the welcome screen is not showing\n");
        return;
    }
    for (int i = 0; i < welcome->slidePager()->count(); ++i) {
        welcome->slidePager()->showPage(i, false);
        tour.shoot(QStringLiteral("welcome-slide%1").arg(i + 1), view);
    }
    welcome->slidePager()->showPage(0, false);

    const QString demoEmail = QStringLiteral("ana@mivora.test");
    auto* login = qobject_cast<LoginSheet*>(welcome->openLogin()->sheet());
    tour.shoot(QStringLiteral("login-signin"), view);
    login->findChild<SField*>(QStringLiteral("email"))->setText(demoEmail);
    login->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("not-the-password"));
    click(primaryOf(login));
    waitFor([login] { return !login->isBusy(); });
    tour.shoot(QStringLiteral("login-signin-error"), view);
    click(login->findChild<ResendLine*>(QStringLiteral("forgot")));
    tour.shoot(QStringLiteral("login-forgot"), view);
    click(primaryOf(login));
    waitFor([login] { return login->step() == QLatin1String("code"); });
    tour.shoot(QStringLiteral("login-code"), view);
    enterCode(login, lastMailedCode(dataFolder, demoEmail));
    waitFor([login] { return login->step() == QLatin1String("newpass"); });
    tour.shoot(QStringLiteral("login-newpass"), view);
    ModalSheet::of(login)->dismiss();
    settle(50);

    const QString newEmail = QStringLiteral("tour.student@mivora.test");
    auto* reg = qobject_cast<RegisterSheet*>(welcome->openRegister()->sheet());
    tour.shoot(QStringLiteral("register-role"), view);
    click(primaryOf(reg));
    tour.shoot(QStringLiteral("register-form"), view);
    emit reg->findChild<QLabel*>(QStringLiteral("consent"))->linkActivated(QStringLiteral("terms"));
    waitFor([reg] { return reg->findChild<QWidget*>(QStringLiteral("termsBody")) != nullptr; });
    tour.shoot(QStringLiteral("register-terms"), view);
    click(primaryOf(reg));
    reg->findChild<SField*>(QStringLiteral("name"))->setText(QStringLiteral("Tamar Gelashvili"));
    reg->findChild<SField*>(QStringLiteral("email"))->setText(newEmail);
    reg->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("tour-pass-1"));
    click(primaryOf(reg));
    waitFor([reg] { return reg->step() == QLatin1String("otp"); });
    tour.shoot(QStringLiteral("register-otp"), view);
    ModalSheet::of(reg)->dismiss();
    settle(50);

    // The account just made is not confirmed yet: signing in asks for its code.
    login = qobject_cast<LoginSheet*>(welcome->openLogin()->sheet());
    login->findChild<SField*>(QStringLiteral("email"))->setText(newEmail);
    login->findChild<SField*>(QStringLiteral("password"))->setText(QStringLiteral("tour-pass-1"));
    click(primaryOf(login));
    waitFor([login] { return login->step() == QLatin1String("verify"); });
    tour.shoot(QStringLiteral("login-verify"), view);
    ModalSheet::of(login)->dismiss();
    settle(50);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QStringList args = application.arguments().mid(1);
    const bool check = args.removeAll(QStringLiteral("--check")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: mivora-tour [--check] OUTDIR\n");
        return 2;
    }
    QDir().mkpath(args.first());
    QTemporaryDir data;
    Tour tour(args.first());

    // The boot splash shows only for a moment at start-up, so it is rendered on its own.
    BootSplash splash;
    splash.resize(windowSize);
    tour.shoot(QStringLiteral("boot-splash"), &splash);

    QWidget view;
    view.resize(windowSize);
    int code = -1;
    [](QWidget* view, QString dataFolder, int* code) -> QCoro::Task<void> {
        const QStringList arguments{QStringLiteral("--data"), dataFolder};
        *code = co_await mivoraMain(view, arguments, QString::fromUtf8(MIVORA_DATA_DIR));
    }(&view, data.path(), &code);
    while (code < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (code != 0)
        return code;

    auto* root = view.findChild<MivoraApp*>();
    AuthController* auth = root->controllers().auth;
    tour.shoot(QStringLiteral("welcome"), &view);
    shootWelcomeAndSheets(tour, &view, root, data.path());

    auth->settle(AuthStatus::authenticated,
                 AppUser{QStringLiteral("admin-1"), QStringLiteral("admin@mivora.local"), QStringLiteral("Admin"), {},
                         QStringLiteral("admin")});
    tour.shoot(QStringLiteral("admin-block"), &view);

    if (check) {
        for (const QString& path : tour.written) {
            if (isBlank(QImage(path))) {
                std::fprintf(stderr, "tour: %s is blank\n", qPrintable(path));
                return 1;
            }
        }
    }
    std::printf("tour: wrote %lld pictures to %s\n", static_cast<long long>(tour.written.size()),
                qPrintable(args.first()));
    return 0;
}
