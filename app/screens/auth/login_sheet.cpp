/*
 * Leads a user through signing in, confirming an address and replacing a forgotten password, as
 * five steps of one card. The reset path runs from the address to the code to the new password and
 * back to signing in, and _sendCode, _verifyCode and _savePassword each move it on once the
 * controller's answer is good. The input fields outlive the pages, so later steps read the address
 * typed in an earlier one. `resetToken` carries the result of the code check to the saving of the
 * password, while `codeSentTo` and `countdown` together tell whether a code was sent to an address
 * recently.
 */
#include "app/screens/auth/login_sheet.h"

#include "app/auth/auth_controller.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/i18n/translator.h"

#include <QBoxLayout>
#include <QLabel>

namespace {

const QString signinStep = QStringLiteral("signin");
const QString verifyStep = QStringLiteral("verify");
const QString forgotStep = QStringLiteral("forgot");
const QString codeStep = QStringLiteral("code");
const QString newPassStep = QStringLiteral("newpass");

}  // namespace

LoginSheet::LoginSheet(AuthController* auth, GoFn go, QWidget* parent)
    : AuthSheet(auth, std::move(go), signinStep, parent)
    , emailInput(makeField(QStringLiteral("email"), QStringLiteral("auth.emailAddress"), false))
    , passwordInput(makeField(QStringLiteral("password"), QStringLiteral("auth.password"), true))
    , resetEmailInput(makeField(QStringLiteral("resetEmail"), QStringLiteral("auth.emailAddress"), false))
    , newPasswordInput(makeField(QStringLiteral("newPassword"), QStringLiteral("auth.reset.newPassword"), true))
    , repeatPasswordInput(
          makeField(QStringLiteral("repeatPassword"), QStringLiteral("auth.reset.repeatPassword"), true))
{
    // Has to name every field, since buildStep takes back only what is listed: a field left out
    // would be deleted along with the page that holds it.
    fields = {emailInput, passwordInput, resetEmailInput, newPasswordInput, repeatPasswordInput};
    emailInput->setKeyboardType(Qt::ImhEmailCharactersOnly);
    resetEmailInput->setKeyboardType(Qt::ImhEmailCharactersOnly);
    // Enter in a page's first field of two moves to the second; in the last one it runs the same
    // operation as the primary button.
    emailInput->setOnSubmitted([this](const QString&) { passwordInput->setFocus(); });
    passwordInput->setOnSubmitted([this](const QString&) { detach(_signin()); });
    resetEmailInput->setOnSubmitted([this](const QString&) { detach(_sendCode()); });
    newPasswordInput->setOnSubmitted([this](const QString&) { repeatPasswordInput->setFocus(); });
    repeatPasswordInput->setOnSubmitted([this](const QString&) { detach(_savePassword()); });
    // Goes straight to refreshStep, so a tick updates the resend line without touching the banner.
    connect(&countdown, &ResendCountdown::changed, this, &LoginSheet::refreshStep);
    // Must stay last: it calls buildStep, which needs the fields and their list, and which
    // resolves to this class only once the base is constructed.
    start();
}

QWidget* LoginSheet::buildStep(const QString& step)
{
    // The fields outlive the pages: take them back before the old page goes.
    park(fields);
    if (step == verifyStep)
        return confirmCodeStep(signinStep, QStringLiteral("verify-otp-"));
    if (step == forgotStep)
        return _forgotStep();
    if (step == codeStep)
        return _codeStep();
    if (step == newPassStep)
        return _newPassStep();
    // The first step, and also the answer to any name not matched above.
    return _signinStep();
}

QWidget* LoginSheet::_signinStep()
{
    auto* page = new QWidget;
    QBoxLayout* column = newColumn(page);
    column->addWidget(new SheetHeader(i18n::tr("auth.sheet.welcome"), true, {}));
    addBanner(column);
    // No return step is given, so a failed or cancelled attempt leaves the page as it is. `busy`
    // stays unset here: the password button shows no waiting, yet its press is refused because
    // `googleBusy` is set.
    addGoogleChoice(column, QString(), [this] { detach(continueWithGoogle(false)); });
    place(column, emailInput);
    place(column, passwordInput);
    column->addWidget(primaryButton(QStringLiteral("auth.signin.cta"), [this] { detach(_signin()); }));
    // The forgot link looks and behaves like the resend link of the code steps.
    auto* forgot = new ResendLine;
    forgot->setObjectName(QStringLiteral("forgot"));
    forgot->set(i18n::tr("auth.signin.forgot"), true, [this] { _forgot(); });
    column->addWidget(forgot);
    return page;
}

// Reached from the sign-in page, the address was just filled in by _forgot; reached by going back
// from the code step, it is the one typed before, ready to be corrected.
QWidget* LoginSheet::_forgotStep()
{
    auto* page = new QWidget;
    QBoxLayout* column =
        stepColumn(page, i18n::tr("auth.reset.title"), [this] { to(signinStep); }, i18n::tr("auth.reset.sub"));
    place(column, resetEmailInput);
    column->addWidget(primaryButton(QStringLiteral("auth.reset.sendCode"), [this] { detach(_sendCode()); }));
    return page;
}

QWidget* LoginSheet::_codeStep()
{
    auto* page = new QWidget;
    QBoxLayout* column = stepColumn(page, i18n::tr("auth.reset.codeTitle"), [this] { to(forgotStep); });
    // The address is the user's own typing: escaped inside the emphasis.
    auto* sent = new QLabel;
    sent->setObjectName(QStringLiteral("sentTo"));
    sent->setTextFormat(Qt::RichText);
    sent->setWordWrap(true);
    // The translated prefix is escaped too, because the label reads its whole text as rich text: a
    // "<" in a translation shows as itself.
    sent->setText(i18n::tr("auth.verify.sentPrefix").toHtmlEscaped() + QStringLiteral("<b>")
                  + resetEmailInput->text().trimmed().toHtmlEscaped() + QStringLiteral("</b>"));
    T::sans(14, 400, palette::mutedText, 1.4).applyTo(sent);
    column->addWidget(sent);
    addOtpBoxes(column, QStringLiteral("reset-otp-"), [this] { detach(_verifyCode()); });
    // Gets no text here; refreshStep sets it from the countdown before the card shows the page.
    auto* resend = new ResendLine;
    resend->setObjectName(QStringLiteral("resend"));
    column->addWidget(resend);
    column->addWidget(primaryButton(QStringLiteral("auth.sheet.confirm"), [this] { detach(_verifyCode()); }));
    return page;
}

QWidget* LoginSheet::_newPassStep()
{
    auto* page = new QWidget;
    // Going back gives a code step with empty boxes, so the code has to be typed again to return
    // here.
    QBoxLayout* column = stepColumn(page, i18n::tr("auth.reset.newPassTitle"), [this] { to(codeStep); },
                                    i18n::tr("auth.reset.newPassSub"));
    place(column, newPasswordInput);
    place(column, repeatPasswordInput);
    column->addWidget(primaryButton(QStringLiteral("auth.reset.savePassword"), [this] { detach(_savePassword()); }));
    return page;
}

void LoginSheet::refreshStep()
{
    refreshActions(isBusy(), step() == verifyStep || step() == codeStep);
    // The verify step also has a line named "resend", but that one is set once when built and
    // follows no countdown.
    if (step() == codeStep) {
        for (auto* resend : page()->findChildren<ResendLine*>(QStringLiteral("resend"))) {
            // With 20 seconds left the line shows the time and has no action; at 0 it becomes a
            // link to _sendCode, which then no longer takes its shortcut and really asks for a new
            // code.
            if (countdown.secondsLeft() > 0)
                resend->set(i18n::tr("auth.reset.resendIn", QVariantMap{{QStringLiteral("time"), _resendLabel()}}),
                            false, {});
            else
                resend->set(i18n::tr("auth.verify.resend"), true, [this] { detach(_sendCode()); });
        }
    }
}

QString LoginSheet::_resendLabel() const { return ResendCountdown::label(countdown.secondsLeft()); }

void LoginSheet::_forgot()
{
    // Replaces whatever an earlier reset left in the field, even by an empty text, so the reset
    // starts from the address on the sign-in page.
    resetEmailInput->setText(emailInput->text().trimmed());
    to(forgotStep);
}

QCoro::Task<void> LoginSheet::_signin()
{
    if (acting())
        co_return;
    dropFocus();
    const QString email = emailInput->text().trimmed();
    // Spaces around the address are dropped, but those in a password may be part of it, so it is
    // passed on as typed.
    const QString password = passwordInput->text();
    // Checked before any flag is set, so this return has nothing to undo.
    if (email.isEmpty() || password.isEmpty()) {
        setError(i18n::tr("auth.signin.errMissing"));
        co_return;
    }
    setError(std::nullopt);
    setBusy(true);
    QPointer<LoginSheet> self(this);
    const LoginOutcome outcome = co_await auth->login(email, password);
    if (!self || !isMounted())
        co_return;
    switch (outcome) {
    case LoginOutcome::success:
        // The flag is left set, as in confirmAddress, until the sheet goes.
        finish();
        break;
    // The password was not refused, but the address still awaits its code; confirmAddress then
    // finishes the sheet without coming back to this page.
    case LoginOutcome::needsVerify:
        setBusy(false);
        showStep(verifyStep);  // fresh boxes come with the step
        break;
    case LoginOutcome::failure:
        setBusy(false);
        setError(controllerError(QStringLiteral("auth.signin.errFailed")));
        break;
    }
}

// Serves the address page's button, Enter in its field, and the resend line of the code step, so
// every request for a reset code obeys the same countdown.
QCoro::Task<void> LoginSheet::_sendCode()
{
    if (acting())
        co_return;
    dropFocus();
    const QString email = resetEmailInput->text().trimmed();
    if (email.isEmpty()) {
        setError(i18n::tr("auth.reset.errMissing"));
        co_return;
    }
    setError(std::nullopt);
    // The service sends an address one reset code per countdown and refuses a sooner one as
    // too many attempts. The code sent last still stands, so the sheet goes back to it, and
    // its resend line says how long until another.
    if (countdown.secondsLeft() > 0 && email.compare(codeSentTo, Qt::CaseInsensitive) == 0) {
        showStep(codeStep);
        co_return;
    }
    setBusy(true);
    QPointer<LoginSheet> self(this);
    const bool ok = co_await auth->sendResetCode(email);
    if (!self || !isMounted())
        co_return;
    if (!requestEnded(ok, QStringLiteral("auth.forgot.errFailed")))
        co_return;
    // Recorded only after a successful send. A failed one leaves the earlier address and its
    // countdown in force, since the code sent there was not replaced.
    codeSentTo = email;
    countdown.start();
    showStep(codeStep);  // fresh boxes come with the step
}

QCoro::Task<void> LoginSheet::_verifyCode()
{
    if (!otpComplete() || acting())
        co_return;
    dropFocus();
    setError(std::nullopt);
    setBusy(true);
    QPointer<LoginSheet> self(this);
    // The code step does not show the address field, so it still holds the address that the code
    // went to.
    const std::optional<QString> token = co_await auth->verifyResetCode(resetEmailInput->text().trimmed(), otp());
    if (!self || !isMounted())
        co_return;
    // A missing token is the failure itself. The message is shown first and the boxes are emptied
    // after it, which leaves the banner standing.
    if (!requestEnded(token.has_value(), QStringLiteral("auth.verify.errFailed"))) {
        freshOtp();
        co_return;
    }
    // Kept in the sheet because the next step's operation starts from a later press and shares no
    // locals with this one.
    resetToken = token;
    showStep(newPassStep);
}

QCoro::Task<void> LoginSheet::_savePassword()
{
    if (acting())
        co_return;
    dropFocus();
    const QString password = newPasswordInput->text();
    // Seven units are refused and eight pass; an emoji outside the basic plane counts as two.
    if (password.size() < minimumPasswordLength) {
        setError(i18n::tr("auth.reset.errShort"));
        co_return;
    }
    // Compared exactly as typed, so a trailing space in one field alone is a mismatch.
    if (password != repeatPasswordInput->text()) {
        setError(i18n::tr("auth.reset.errMismatch"));
        co_return;
    }
    // Without a token there is nothing to prove the code was checked, and the call below
    // dereferences it, so the reset begins again at the address.
    if (!resetToken) {
        showStep(forgotStep);
        co_return;
    }
    setError(std::nullopt);
    setBusy(true);
    QPointer<LoginSheet> self(this);
    const QString email = resetEmailInput->text().trimmed();
    const bool ok = co_await auth->setResetPassword(email, password, *resetToken);
    if (!self || !isMounted())
        co_return;
    // A failed save keeps the token and both passwords, so another press can repeat the request
    // without retyping.
    if (!requestEnded(ok, QStringLiteral("auth.forgot.errFailed")))
        co_return;
    emailInput->setText(email);
    // The fields live as long as the sheet, so without this the old and new passwords would
    // reappear the next time their pages are shown.
    passwordInput->setText(QString());
    newPasswordInput->setText(QString());
    repeatPasswordInput->setText(QString());
    // Dropped once used: another reset has to pass the code check again.
    resetToken.reset();
    // The user signs in with the new password by hand; only the address is filled in.
    to(signinStep);
}
