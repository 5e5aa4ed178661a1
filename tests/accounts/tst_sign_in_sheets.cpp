// The welcome screen and both sheets driven as a user would, on the program's real start-up
// with the embedded default: codes are read from the local service's outbox.

#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/main.h"
#include "app/auth/registration_agreement.h"
#include "app/screens/auth/login_sheet.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/otp_boxes.h"
#include "app/screens/auth/register_sheet.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/screens/auth/sign_in_controls.h"
#include "app/screens/auth/slide_pager.h"
#include "app/screens/auth/splash_screen.h"
#include "app/widgets/focus_ring.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/progress_spinner.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/cloud/embedded/embedded_identity.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/clock.h"
#include "tests/cloud/identity/await_task.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

void tap(QWidget* target)
{
    QVERIFY(target);
    // Buttons and role rows take their taps in the press wrapper inside them.
    if (auto* press = target->findChild<PressScale*>(); press && !qobject_cast<PressScale*>(target))
        target = press;
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

// The part of the step on show (a page that was replaced may linger a moment).
template <typename W>
W* part(AuthSheet* sheet, const QString& name)
{
    for (W* candidate : sheet->findChildren<W*>(name)) {
        if (candidate->isVisibleTo(sheet))
            return candidate;
    }
    return nullptr;
}

// The sheet's card is as high as its step: nothing of it needs scrolling while the window
// has room.
bool fitsItsContent(AuthSheet* sheet)
{
    auto* card = sheet->findChild<SheetShell*>();
    auto* scroller = card ? card->findChild<QScrollArea*>() : nullptr;
    return scroller && scroller->verticalScrollBar()->maximum() == 0;
}

SButton* primary(AuthSheet* sheet)
{
    for (SButton* button : sheet->findChildren<SButton*>(QStringLiteral("primary"))) {
        if (button->isVisibleTo(sheet))
            return button;
    }
    return nullptr;
}

// Moves every animation of the program by hand, so a test can look at chosen frames.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    // Animations started since the last step join on the event loop's next turn.
    void step(qint64 ms)
    {
        QCoreApplication::processEvents();
        now += ms;
        advance();
    }

    qint64 elapsed() const override { return now; }

private:
    qint64 now = 0;
};

// The share of pixels in which two pictures of one size differ visibly.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 24)
                ++differing;
        }
    }
    return double(differing) / (left.width() * left.height());
}

int colourDistance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

QCoro::Task<void> startProgram(QWidget* view, QStringList arguments, int* code)
{
    *code = co_await mivoraMain(view, std::move(arguments), platform::assetsDir() + QStringLiteral("/.."));
}

}  // namespace

class TestSignInSheets : public QObject {
    Q_OBJECT

    QTemporaryDir data;
    QWidget view;
    MivoraApp* root = nullptr;
    AuthController* auth = nullptr;

    SplashScreen* welcome()
    {
        SplashScreen* screen = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((screen = qobject_cast<SplashScreen*>(root->currentScreen())) && screen->isVisible(),
                                     10000);
        }();
        return screen;
    }

    template <typename Sheet>
    Sheet* open(const QString& button)
    {
        tap(welcome()->findChild<PressScale*>(button));
        for (ModalSheet* presentation : welcome()->findChildren<ModalSheet*>()) {
            if (presentation->isOpen())
                return qobject_cast<Sheet*>(presentation->sheet());
        }
        return nullptr;
    }

    // The code most recently mailed to the address, and how many codes it has had.
    QPair<QString, int> lastCode(const QString& email) const
    {
        QFile log(data.filePath(QStringLiteral("outbox.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression code(QStringLiteral(" is (\\d{4})\\b"));
        QPair<QString, int> found{{}, 0};
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            const auto match = code.match(line);
            if (line.contains(QLatin1Char('<') + email + QLatin1Char('>')) && match.hasMatch())
                found = {match.captured(1), found.second + 1};
        }
        return found;
    }

    void typeCode(AuthSheet* sheet, const QString& code)
    {
        OtpBoxes* boxes = sheet->findChild<OtpBoxes*>();
        QVERIFY(boxes);
        QTRY_VERIFY(boxes->box(0)->hasFocus());
        for (const QChar digit : code)  // each key goes where the focus has moved
            QTest::keyClick(QApplication::focusWidget(), digit.toLatin1());
    }

    // A new account through the registration sheet, up to its code step.
    RegisterSheet* registerUpToTheCode(const QString& name, const QString& email, const QString& password)
    {
        auto* reg = open<RegisterSheet>(QStringLiteral("register"));
        tap(primary(reg));
        part<SField>(reg, "name")->setText(name);
        part<SField>(reg, "email")->setText(email);
        part<SField>(reg, "password")->setText(password);
        tap(primary(reg));
        [&] { QTRY_COMPARE_WITH_TIMEOUT(reg->step(), QStringLiteral("otp"), 15000); }();
        return reg;
    }

    void signOut()
    {
        awaitTask(auth->logout());
        QTRY_COMPARE(root->screen(), QStringLiteral("splash"));
    }

    void signIn(const QString& email, const QString& password)
    {
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        QVERIFY(sheet);
        part<SField>(sheet, "email")->setText(email);
        part<SField>(sheet, "password")->setText(password);
        tap(primary(sheet));
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("home"), 15000);
        QVERIFY(auth->status() == AuthStatus::authenticated);
    }

private Q_SLOTS:
    // Every test starts signed out on the welcome screen, whatever the one before left.
    void init()
    {
        if (!root)
            return;
        for (ModalSheet* presentation : root->findChildren<ModalSheet*>())
            presentation->dismiss();
        if (auth->status() == AuthStatus::authenticated)
            signOut();
    }

    void initTestCase()
    {
        view.resize(1180, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        int code = -1;
        startProgram(&view, {QStringLiteral("--data"), data.path()}, &code);
        QTRY_VERIFY_WITH_TIMEOUT(code >= 0, 20000);
        QCOMPARE(code, 0);
        root = view.findChild<MivoraApp*>();
        QVERIFY(root);
        auth = root->controllers().auth;
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("splash"), 15000);
        welcome();
    }

    // The keyboard pages through the slides as a drag does, from the welcome screen's
    // buttons, never past either end, and not behind an open sheet.
    void arrowKeysPageTheSlides()
    {
        SplashScreen* screen = welcome();
        screen->slidePager()->showPage(0, false);
        QWidget* button = screen->findChild<PressScale*>(QStringLiteral("login"));
        QVERIFY(button);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Right);
        QTest::keyClick(button, Qt::Key_Right);
        QTest::keyClick(button, Qt::Key_Right);
        QCOMPARE(screen->slidePager()->targetIndex(), 2);
        QTest::keyClick(button, Qt::Key_Left);
        QCOMPARE(screen->slidePager()->targetIndex(), 1);
        QTRY_COMPARE(screen->slideIndex(), 1);

        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        QVERIFY(sheet);
        QTest::keyClick(ModalSheet::of(sheet), Qt::Key_Left);
        QCOMPARE(screen->slidePager()->targetIndex(), 1);
        ModalSheet::of(sheet)->dismiss();
    }

    void closingASheetKeepsTheWelcomeScreen()
    {
        SplashScreen* screen = welcome();
        screen->slidePager()->showPage(2, false);
        auto* sheet = open<RegisterSheet>(QStringLiteral("register"));
        QVERIFY(sheet);
        tap(part<SheetRoleRow>(sheet, "roleTutor"));
        tap(primary(sheet));
        QCOMPARE(sheet->step(), QStringLiteral("form"));
        QPointer<RegisterSheet> closed(sheet);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QVERIFY(!closed || !closed->isMounted());
        QCOMPARE(screen->slideIndex(), 2);

        // A fresh sheet starts at its first step with empty fields.
        auto* fresh = open<RegisterSheet>(QStringLiteral("register"));
        QVERIFY(fresh && fresh != closed);
        QCOMPARE(fresh->step(), QStringLiteral("role"));
        QCOMPARE(fresh->selectedRole(), QStringLiteral("student"));
        ModalSheet::of(fresh)->dismiss();
        QVERIFY(auth->status() == AuthStatus::unauthenticated);
    }

    // The terms shown are always those of the role selected now, each fetched once.
    void termsFollowTheSelectedRole()
    {
        const QString language = i18n::Translator::instance().languageCode();
        const QString tutorTitle = awaitTask(auth->loadAgreement(QStringLiteral("tutor"))).title(language);
        const QString studentTitle = awaitTask(auth->loadAgreement(QStringLiteral("student"))).title(language);
        QVERIFY(tutorTitle != studentTitle);

        auto* sheet = open<RegisterSheet>(QStringLiteral("register"));
        const auto openTerms = [sheet] {
            emit part<QLabel>(sheet, "consent")->linkActivated(QStringLiteral("terms"));
            if (!QTest::qWaitFor([sheet] { return part<QWidget>(sheet, "termsBody") != nullptr; }))
                return QStringLiteral("the terms never opened");
            return sheet->step() + QLatin1Char(':') + part<SheetHeader>(sheet, {})->title();
        };
        tap(part<SheetRoleRow>(sheet, "roleTutor"));
        tap(primary(sheet));
        QCOMPARE(openTerms(), QStringLiteral("terms:") + tutorTitle);
        // The terms box is at most 42 % of the window high, and the card shows it all.
        QVERIFY(part<QWidget>(sheet, "termsBody")->height() <= qRound(view.height() * 0.42));
        QTRY_VERIFY(fitsItsContent(sheet));
        tap(primary(sheet));  // back to the form
        QCOMPARE(sheet->step(), QStringLiteral("form"));
        tap(part<SheetHeader>(sheet, {})->findChild<PressScale*>());  // its back button
        QCOMPARE(sheet->step(), QStringLiteral("role"));
        tap(part<SheetRoleRow>(sheet, "roleStudent"));
        tap(primary(sheet));
        QCOMPARE(openTerms(), QStringLiteral("terms:") + studentTitle);
        ModalSheet::of(sheet)->dismiss();
    }

    void inputChecksShowTheirBanner()
    {
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        part<SField>(sheet, "email")->setText(QStringLiteral("   "));
        part<SField>(sheet, "password")->setText(QStringLiteral("whatever"));
        tap(primary(sheet));
        QVERIFY(sheet->error());
        QCOMPARE(*sheet->error(), i18n::tr("auth.signin.errMissing"));
        QVERIFY(part<AuthErrorBanner>(sheet, "banner")->isVisible());
        QTRY_VERIFY(fitsItsContent(sheet));

        // The forgot link copies the trimmed e-mail and clears the banner.
        part<SField>(sheet, "email")->setText(QStringLiteral("  who@example.com "));
        tap(part<ResendLine>(sheet, "forgot"));
        QCOMPARE(sheet->step(), QStringLiteral("forgot"));
        QVERIFY(!sheet->error());
        QCOMPARE(part<SField>(sheet, "resetEmail")->text(), QStringLiteral("who@example.com"));
        ModalSheet::of(sheet)->dismiss();

        auto* reg = open<RegisterSheet>(QStringLiteral("register"));
        tap(primary(reg));
        part<SField>(reg, "name")->setText(QStringLiteral("  "));
        tap(primary(reg));  // the form, blank
        QCOMPARE(*reg->error(), i18n::tr("auth.signup.errFill"));
        QVERIFY(part<AuthErrorBanner>(reg, "banner")->isVisible());
        QTRY_VERIFY(fitsItsContent(reg));
        part<SField>(reg, "name")->setText(QStringLiteral("Short Password"));
        part<SField>(reg, "email")->setText(QStringLiteral("short@example.com"));
        part<SField>(reg, "password")->setText(QStringLiteral("1234567"));
        tap(primary(reg));
        QCOMPARE(*reg->error(), i18n::tr("auth.signup.errPassword"));
        QCOMPARE(reg->step(), QStringLiteral("form"));
        ModalSheet::of(reg)->dismiss();
    }

    // A tap on the dimmed area closes a sheet, and so does pulling it well down; a short
    // pull lets it spring back.
    void aSheetClosesByTheDimmedAreaAndByDragging()
    {
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        ModalSheet* presentation = ModalSheet::of(sheet);
        QTRY_COMPARE(sheet->geometry().bottom(), presentation->height() - 1);
        QTest::mouseClick(presentation, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!presentation->isOpen());

        sheet = open<LoginSheet>(QStringLiteral("login"));
        presentation = ModalSheet::of(sheet);
        QTRY_COMPARE(sheet->geometry().bottom(), presentation->height() - 1);
        const QPoint handle = sheet->mapTo(presentation, QPoint(sheet->width() / 2, 12));
        const auto pull = [&](int by) {
            QTest::mousePress(presentation, Qt::LeftButton, {}, handle);
            QTest::mouseMove(presentation, handle + QPoint(0, by));
            QTest::mouseRelease(presentation, Qt::LeftButton, {}, handle + QPoint(0, by));
        };
        pull(sheet->height() / 10);
        QVERIFY(presentation->isOpen());
        QTRY_COMPARE(sheet->geometry().bottom(), presentation->height() - 1);
        pull(sheet->height() / 2);
        QVERIFY(!presentation->isOpen());
    }

    void aWrongPasswordShowsTheControllersMessageAndIgnoresASecondPress()
    {
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        // A demo account: checking its password takes a moment, so the second press comes
        // while the first is still running.
        part<SField>(sheet, "email")->setText(QStringLiteral("ana@mivora.test"));
        part<SField>(sheet, "password")->setText(QStringLiteral("not-the-password"));
        QSignalSpy requests(auth, &AuthController::changed);
        // Enter in the password field twice before any answer: one sign-in only.
        QTest::keyClick(part<SField>(sheet, "password")->input(), Qt::Key_Return);
        QVERIFY(sheet->isBusy());
        QTest::keyClick(part<SField>(sheet, "password")->input(), Qt::Key_Return);
        QCOMPARE(requests.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isBusy(), 15000);
        QVERIFY(sheet->error());
        QCOMPARE(*sheet->error(), *auth->error());
        QCOMPARE(sheet->step(), QStringLiteral("signin"));
        // The card grows with the banner: everything stays in view without scrolling.
        QTRY_VERIFY(fitsItsContent(sheet));
        ModalSheet::of(sheet)->dismiss();
    }

    // Google sign-in is not set up here, so it fails at once: the sheet stays where it was
    // with the controller's message, and nothing waits any more.
    void aFailedGoogleSignInShowsTheControllersMessage()
    {
        auto* login = open<LoginSheet>(QStringLiteral("login"));
        tap(part<GoogleBtn>(login, "google"));
        QTRY_VERIFY(!login->isGoogleBusy());
        QVERIFY(login->error());
        QCOMPARE(*login->error(), *auth->error());
        QCOMPARE(login->step(), QStringLiteral("signin"));
        QVERIFY(part<AuthErrorBanner>(login, "banner")->isVisible());
        ModalSheet::of(login)->dismiss();

        auto* reg = open<RegisterSheet>(QStringLiteral("register"));
        tap(primary(reg));
        QCOMPARE(reg->step(), QStringLiteral("form"));
        tap(part<GoogleBtn>(reg, "google"));
        QTRY_VERIFY(!reg->isGoogleBusy());
        QVERIFY(!reg->isBusy());
        QVERIFY(!primary(reg)->isLoading());
        QVERIFY(reg->error());
        QCOMPARE(*reg->error(), *auth->error());
        QCOMPARE(reg->step(), QStringLiteral("form"));
        QVERIFY(part<AuthErrorBanner>(reg, "banner")->isVisible());
        ModalSheet::of(reg)->dismiss();
    }

    void aSheetTakesTheKeyboard()
    {
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        QWidget* email = part<SField>(sheet, "email")->input();
        QCOMPARE(view.focusWidget(), email);
        QTest::keyClick(email, Qt::Key_Tab);
        QCOMPARE(view.focusWidget(), part<SField>(sheet, "password")->input());
        QTest::keyClick(view.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(view.focusWidget(), email);

        // Around the sheet and back: every stop is inside it, buttons show their ring.
        QList<QWidget*> stops;
        do {
            QTest::keyClick(view.focusWidget(), Qt::Key_Tab);
            QWidget* stop = view.focusWidget();
            QVERIFY(ModalSheet::of(sheet)->isAncestorOf(stop));
            if (!qobject_cast<QLineEdit*>(stop))
                QVERIFY2(FocusRing::of(stop) && FocusRing::of(stop)->isVisible(), stop->metaObject()->className());
            stops << stop;
        } while (view.focusWidget() != email && stops.size() < 20);
        QCOMPARE(view.focusWidget(), email);
        QWidget* forgot = part<ResendLine>(sheet, "forgot");
        QVERIFY(stops.contains(primary(sheet)->findChild<PressScale*>()));
        QVERIFY(stops.contains(part<GoogleBtn>(sheet, "google")));
        QVERIFY(stops.indexOf(primary(sheet)->findChild<PressScale*>()) < stops.indexOf(forgot));

        // Enter follows the focused link; the next step's field takes the cursor.
        forgot->setFocus(Qt::TabFocusReason);
        QTest::keyClick(forgot, Qt::Key_Return);
        QCOMPARE(sheet->step(), QStringLiteral("forgot"));
        QCOMPARE(view.focusWidget(), part<SField>(sheet, "resetEmail")->input());

        // Esc closes the sheet.
        QPointer<ModalSheet> presentation(ModalSheet::of(sheet));
        QTest::keyClick(view.focusWidget(), Qt::Key_Escape);
        QVERIFY(!presentation || !presentation->isOpen());
    }

    void theWholeRoadOfAStudent()
    {
        const QString email = QStringLiteral("lela@example.com");

        // Register, confirm with the mailed code, land at home.
        auto* reg = open<RegisterSheet>(QStringLiteral("register"));
        tap(primary(reg));
        QCOMPARE(reg->step(), QStringLiteral("form"));
        part<SField>(reg, "name")->setText(QStringLiteral("  Lela Abashidze "));
        part<SField>(reg, "email")->setText(email);
        part<SField>(reg, "password")->setText(QStringLiteral("first-pass"));
        tap(primary(reg));
        QVERIFY(reg->isBusy());
        tap(primary(reg));  // pressed again while creating: ignored
        QTRY_COMPARE_WITH_TIMEOUT(reg->step(), QStringLiteral("otp"), 15000);
        QVERIFY(!primary(reg)->isEnabled());
        QTRY_VERIFY(!lastCode(email).first.isEmpty());
        QCOMPARE(lastCode(email).second, 1);
        typeCode(reg, lastCode(email).first);
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("home"), 15000);
        QCOMPARE(auth->user()->role, QStringLiteral("student"));
        const QString registeredName = auth->user()->displayName;
        signOut();

        signIn(email, QStringLiteral("first-pass"));
        signOut();

        // Forgotten password: e-mail, code, new password, then back to signing in.
        platform::ManualClock clock(QDateTime::currentDateTime());
        platform::setClock(&clock);
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        part<SField>(sheet, "email")->setText(email);
        tap(part<ResendLine>(sheet, "forgot"));
        const int codesBefore = lastCode(email).second;
        tap(primary(sheet));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->step(), QStringLiteral("code"), 15000);
        auto* resend = part<ResendLine>(sheet, "resend");
        QVERIFY(!resend->isActive());
        QVERIFY(resend->text().contains(QStringLiteral("2:00")));

        // Asked again before the service sends another, the sheet goes back to the code sent.
        tap(part<SheetHeader>(sheet, {})->findChild<PressScale*>());
        QCOMPARE(sheet->step(), QStringLiteral("forgot"));
        tap(primary(sheet));
        QCOMPARE(sheet->step(), QStringLiteral("code"));
        QVERIFY(!sheet->error());
        QCOMPARE(lastCode(email).second, codesBefore + 1);
        resend = part<ResendLine>(sheet, "resend");
        QVERIFY(!resend->isActive());
        clock.advance(120000);
        sheet->resendCountdown().tick();
        QVERIFY(resend->isActive());
        QCOMPARE(resend->text(), i18n::tr("auth.verify.resend"));
        tap(resend);  // a new code, fresh boxes, the countdown starts over
        QTRY_COMPARE_WITH_TIMEOUT(lastCode(email).second, codesBefore + 2, 15000);
        QTRY_VERIFY(!part<ResendLine>(sheet, "resend")->isActive());
        platform::setClock(nullptr);

        typeCode(sheet, QStringLiteral("0000") == lastCode(email).first ? QStringLiteral("1111") : QStringLiteral("0000"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet->error().has_value(), 15000);
        QCOMPARE(sheet->step(), QStringLiteral("code"));
        QVERIFY(sheet->otp().isEmpty());
        QVERIFY(!primary(sheet)->isEnabled());

        typeCode(sheet, lastCode(email).first);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->step(), QStringLiteral("newpass"), 15000);
        part<SField>(sheet, "newPassword")->setText(QStringLiteral("second-pass"));
        part<SField>(sheet, "repeatPassword")->setText(QStringLiteral("second-pass "));
        tap(primary(sheet));
        QCOMPARE(*sheet->error(), i18n::tr("auth.reset.errMismatch"));
        part<SField>(sheet, "repeatPassword")->setText(QStringLiteral("second-pass"));
        tap(primary(sheet));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->step(), QStringLiteral("signin"), 15000);
        QCOMPARE(part<SField>(sheet, "email")->text(), email);
        QVERIFY(part<SField>(sheet, "password")->text().isEmpty());
        QVERIFY(!sheet->error());
        ModalSheet::of(sheet)->dismiss();

        signIn(email, QStringLiteral("second-pass"));
        signOut();
        QCOMPARE(registeredName, QStringLiteral("Lela Abashidze"));  // trimmed by the controller
    }

    // Back from the code to the form, the form can be sent again: the address it just took
    // is refused with the service's reason, another one gets a code of its own and fresh boxes.
    void registeringAgainAfterGoingBack()
    {
        const QString first = QStringLiteral("nika@example.com");
        const QString second = QStringLiteral("nika.b@example.com");
        RegisterSheet* reg = registerUpToTheCode(QStringLiteral("Nika"), first, QStringLiteral("nika-pass-1"));
        QCOMPARE(reg->step(), QStringLiteral("otp"));
        OtpBoxes* boxes = reg->findChild<OtpBoxes*>();
        QTRY_VERIFY(boxes->box(0)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), '1');
        QCOMPARE(reg->otp(), QStringLiteral("1"));

        tap(part<SheetHeader>(reg, {})->findChild<PressScale*>());  // its back button
        QCOMPARE(reg->step(), QStringLiteral("form"));
        QCOMPARE(part<SField>(reg, "email")->text(), first);
        tap(primary(reg));
        QTRY_VERIFY_WITH_TIMEOUT(reg->error().has_value(), 15000);
        QCOMPARE(*reg->error(), *auth->error());
        QCOMPARE(reg->step(), QStringLiteral("form"));
        QVERIFY(!reg->isBusy());
        QVERIFY(!primary(reg)->isLoading());
        QVERIFY(part<AuthErrorBanner>(reg, "banner")->isVisible());

        part<SField>(reg, "email")->setText(second);
        tap(primary(reg));
        QTRY_COMPARE_WITH_TIMEOUT(reg->step(), QStringLiteral("otp"), 15000);
        QVERIFY(!reg->error());
        QVERIFY(reg->otp().isEmpty());
        QTRY_VERIFY(!lastCode(second).first.isEmpty());
        typeCode(reg, lastCode(second).first);
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("home"), 15000);
        QCOMPARE(auth->user()->email, second);
        signOut();
    }

    // An administrator who signs in here sees only the notice; its button signs out, back to
    // the welcome screen.
    void theAdminNoticeSignsOut()
    {
        cloud::CloudApp& cloudApp = cloud::CloudApp::instance();
        const QString email = QStringLiteral("ada@example.com");
        const QString password = QStringLiteral("ada-pass-1");
        const QString uid =
            awaitTask(cloudApp.embeddedIdentity()->createAccount(email, password, QStringLiteral("Ada"), true));
        awaitTask(cloudApp.embeddedDocuments()->collection(QStringLiteral("users")).doc(uid).set(
            {{"email", email}, {"displayName", "Ada"}, {"emailVerified", true}, {"role", "admin"}}));
        signIn(email, password);
        AdminBlockScreen* notice = nullptr;
        QTRY_VERIFY((notice = qobject_cast<AdminBlockScreen*>(root->currentScreen())));
        auto* signOutButton = notice->findChild<SButton*>();
        QVERIFY(signOutButton);
        QCOMPARE(signOutButton->label(), i18n::tr("profile.signOut"));
        tap(signOutButton);
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("splash"), 15000);
        QVERIFY(auth->status() == AuthStatus::unauthenticated);
        QVERIFY(!cloudApp.identity().currentUser());
        welcome();
    }

    void anUnconfirmedAccountIsAskedForTheCode()
    {
        const QString email = QStringLiteral("gio@example.com");
        RegisterSheet* reg = registerUpToTheCode(QStringLiteral("Gio"), email, QStringLiteral("gio-pass-1"));
        QCOMPARE(reg->step(), QStringLiteral("otp"));
        ModalSheet::of(reg)->dismiss();  // walks away without the code
        QVERIFY(auth->status() == AuthStatus::unauthenticated);

        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        const int codesBefore = lastCode(email).second;
        part<SField>(sheet, "email")->setText(email);
        part<SField>(sheet, "password")->setText(QStringLiteral("gio-pass-1"));
        tap(primary(sheet));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->step(), QStringLiteral("verify"), 15000);
        QVERIFY(sheet->findChild<OtpBoxes*>(QStringLiteral("verify-otp-1")));
        QTRY_COMPARE_WITH_TIMEOUT(lastCode(email).second, codesBefore + 1, 15000);
        typeCode(sheet, lastCode(email).first);
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("home"), 15000);
        signOut();
    }

    void aNewStepComesInAsItWillStand_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("sign-in with its banner, to forgot") << false;
        QTest::newRow("forgot, back to sign-in") << true;
    }

    // The entrance of a step shows the step as it stands once the card has its new height:
    // without the banner of the step before, and neither squeezed nor scrolling.
    void aNewStepComesInAsItWillStand()
    {
        QFETCH(bool, back);
        QApplication::setCursorFlashTime(0);  // a caret that stays, so pictures compare
        auto* sheet = open<LoginSheet>(QStringLiteral("login"));
        auto* card = sheet->findChild<SheetShell*>();
        QScrollBar* bar = card->findChild<QScrollArea*>()->verticalScrollBar();
        tap(primary(sheet));  // empty fields: the banner shows
        QVERIFY(part<AuthErrorBanner>(sheet, "banner")->isVisible());
        if (back)
            tap(part<ResendLine>(sheet, "forgot"));
        QTRY_VERIFY(!sheet->findChild<QWidget*>(QStringLiteral("stepEntrance")) && fitsItsContent(sheet));

        QImage frame;
        {
            ManualAnimationDriver driver;
            if (back)
                tap(part<SheetHeader>(sheet, {})->findChild<PressScale*>());
            else
                tap(part<ResendLine>(sheet, "forgot"));
            QCOMPARE(sheet->step(), back ? QStringLiteral("signin") : QStringLiteral("forgot"));
            auto* cover = sheet->findChild<QWidget*>(QStringLiteral("stepEntrance"));
            QVERIFY(cover);
            for (int ms = 0; ms < SheetShell::stepMs - 1; ms += 19) {
                QVERIFY2(!bar->isVisible(), qPrintable(QStringLiteral("a scroll bar at %1 ms").arg(ms)));
                driver.step(qMin(19, SheetShell::stepMs - 1 - ms));
            }
            frame = cover->grab().toImage();  // the picture all but fully in
            driver.step(SheetShell::heightMs);
        }
        QTRY_VERIFY(!sheet->findChild<QWidget*>(QStringLiteral("stepEntrance")));
        QVERIFY(fitsItsContent(sheet));
        const QImage settled = card->step()->grab().toImage();
        QCOMPARE(frame.size(), settled.size());
        QVERIFY2(differingShare(frame, settled) < 0.01,
                 qPrintable(QStringLiteral("%1 % of the entrance differs from the step").arg(differingShare(frame, settled) * 100)));
        ModalSheet::of(sheet)->dismiss();
    }

    void welcomeButtonsShowTheirRingOnTheBlueGround_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("white sign-in button") << "login";
        QTest::newRow("blue register button") << "register";
    }

    // Tab reaches each welcome button with a ring that stands out both from the button and
    // from the blue ground beside it.
    void welcomeButtonsShowTheirRingOnTheBlueGround()
    {
        QFETCH(QString, name);
        auto* button = welcome()->findChild<PressScale*>(name);
        const QPoint edge = button->mapTo(&view, QPoint(0, button->height() / 2));
        const auto strip = [&] { return view.grab(QRect(edge.x() - 4, edge.y(), 16, 1)).toImage(); };
        const QImage plain = strip();
        button->clearFocus();  // the sheet a test before closed gave it back the focus
        for (int presses = 0; presses < 20 && !button->hasFocus(); ++presses)
            QTest::keyClick(view.focusWidget() ? view.focusWidget() : &view, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QVERIFY(FocusRing::of(button)->isVisible());
        const QImage ringed = strip();
        const QColor ground = plain.pixelColor(1, 0);
        const QColor fill = plain.pixelColor(14, 0);
        bool standsOut = false;
        for (int x = 4; x < 10; ++x) {
            const QColor pixel = ringed.pixelColor(x, 0);
            standsOut = standsOut || (colourDistance(pixel, ground) > 120 && colourDistance(pixel, fill) > 120);
        }
        QVERIFY2(standsOut, "no line of the ring differs from both the button and the ground");
        button->clearFocus();
    }

    void aResizedWelcomeScreenDrawsAsOneBuiltAtItsSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("the slides' texts take another line") << QSize(260, 600);
        QTest::newRow("the buttons' labels are cut short") << QSize(200, 600);
    }

    // The slides and buttons lay their texts out when their width changes: a window made
    // narrower wraps and cuts them as a screen built at that width does.
    void aResizedWelcomeScreenDrawsAsOneBuiltAtItsSize()
    {
        QFETCH(QSize, size);
        const GoFn nowhere = [](const QString&) {};
        SplashScreen built(root->controllers(), nowhere);
        built.resize(size);
        SplashScreen resized(root->controllers(), nowhere);
        resized.resize(1180, 820);
        QVERIFY(!resized.grab().isNull());
        resized.resize(size);
        QCOMPARE(resized.grab().toImage(), built.grab().toImage());
    }

    void googleButtonIgnoresTapsWhileBusy()
    {
        GoogleBtn button;
        int taps = 0;
        button.setOnTap([&taps] { ++taps; });
        button.resize(button.sizeHint());
        button.show();
        auto* spinner = button.findChild<ProgressSpinner*>();
        QVERIFY(spinner);
        QVERIFY(!spinner->isVisible());
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(taps, 1);

        button.setBusy(true);
        QVERIFY(spinner->isVisible());
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(taps, 1);

        button.setBusy(false);
        QVERIFY(!spinner->isVisible());
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(taps, 2);
    }

    // A server's long text wraps at the card's width, is shown as written (no markup), and
    // the icon stays level with its first line.
    void errorBannerWrapsPlainText()
    {
        const QString message = QStringLiteral("<b>Not bold</b> ") + QStringLiteral("a long reason from the server ").repeated(8);
        AuthErrorBanner banner(message);
        QCOMPARE(banner.message(), message);
        const int narrow = banner.heightForWidth(320);
        QVERIFY2(narrow > banner.heightForWidth(2400) * 2, "the text wraps onto more lines when narrow");
        banner.resize(320, narrow);
        banner.show();
        QCoreApplication::processEvents();
        QLabel* text = nullptr;
        QLabel* icon = nullptr;
        for (QLabel* label : banner.findChildren<QLabel*>())
            (label->text() == message ? text : icon) = label;
        QVERIFY(text && icon);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QCOMPARE(icon->y(), text->y());
    }
};

QTEST_MAIN(TestSignInSheets)
#include "tst_sign_in_sheets.moc"
