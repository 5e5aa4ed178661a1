/*
 * Shows a sign-in card one step at a time and runs the requests its steps share. A change of step
 * passes through showStep, which has the derived class build a page, brings that page in line with
 * the state and then hands it to the card. The setters for the error and the busy flags store a
 * value and call refresh, which updates the banner and then the derived refreshStep. The
 * operations are coroutines: they return early while another one holds a flag, await the
 * controller, and touch the sheet again only after checking that it still exists and is open.
 */
#include "app/screens/auth/auth_sheet.h"

#include "app/auth/auth_controller.h"
#include "app/common/dropped_failures.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/otp_boxes.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/screens/auth/sign_in_controls.h"
#include "app/screens/auth/snack_bar.h"
#include "app/widgets/s_button.h"
#include "app/widgets/s_field.h"
#include "platform/i18n/translator.h"

#include <QApplication>
#include <QVBoxLayout>
#include <exception>

// The first step is not built here: buildStep is pure virtual and the derived part does not exist
// yet, so building waits for start.
AuthSheet::AuthSheet(AuthController* auth, GoFn go, QString firstStep, QWidget* parent)
    : QWidget(parent), auth(auth), go(std::move(go)), shell(new SheetShell(this)), _step(std::move(firstStep))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);
    // The presentation is looked up at the press, so a sheet that sits in none simply ignores it.
    shell->setOnClose([this] {
        if (ModalSheet* presentation = ModalSheet::of(this))
            presentation->dismiss();
    });
}

bool AuthSheet::isMounted() const
{
    const ModalSheet* presentation = ModalSheet::of(this);
    // A sheet without a ModalSheet around it counts as mounted, so the operations also finish when
    // it is shown on its own.
    return !presentation || presentation->isOpen();
}

// While showStep prepares a page, the shell still holds the old one. Lookups by object name must
// find the new page's buttons, so `entering` goes first.
QWidget* AuthSheet::page() const { return entering ? entering : shell->step(); }

void AuthSheet::start() { showStep(_step); }

void AuthSheet::to(const QString& step)
{
    _error.reset();
    showStep(step);
}

void AuthSheet::showStep(const QString& step)
{
    _step = step;
    // Both pointers belong to the page that is going. A step that adds no banner or code boxes
    // leaves them null, and refresh and freshOtp then skip those parts.
    banner.clear();
    otpHolder.clear();
    // buildStep may reach refresh through freshOtp. At that moment `_step` is already the new step
    // but page() is still the old page, so a refresh would apply one step's rules to the other's
    // buttons.
    building = true;
    QWidget* next = buildStep(step);
    building = false;
    // The page takes the sheet's state (banner, buttons) before the card shows it: the card
    // takes its entrance picture at once.
    entering = next;
    refresh();
    entering = nullptr;
    shell->setStep(next);
}

void AuthSheet::setError(std::optional<QString> text)
{
    _error = std::move(text);
    refresh();
}

void AuthSheet::setBusy(bool value)
{
    busy = value;
    refresh();
}

void AuthSheet::setGoogleBusy(bool value)
{
    googleBusy = value;
    refresh();
}

QString AuthSheet::controllerError(const QString& fallbackKey) const
{
    const std::optional<QString>& message = auth->error();
    // An empty message counts as none, so the banner never appears without text.
    return message && !message->isEmpty() ? *message : i18n::tr(fallbackKey);
}

// Both setters refresh the page, so callers come here only after their check that the sheet is
// still mounted.
bool AuthSheet::requestEnded(bool ok, const QString& fallbackKey)
{
    setBusy(false);
    if (!ok)
        setError(controllerError(fallbackKey));
    return ok;
}

// The same test enables a code step's button and guards confirmAddress, so the two cannot
// disagree.
bool AuthSheet::otpComplete() const { return codePointCount(_otp) == OtpBoxes::boxCount; }

QBoxLayout* AuthSheet::newColumn(QWidget* page) const
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    return column;
}

void AuthSheet::addBanner(QBoxLayout* column)
{
    auto* box = new AuthErrorBanner;
    box->setObjectName(QStringLiteral("banner"));
    column->addWidget(box);
    // refresh reaches only the banner added last, which is why a page gets one.
    banner = box;
}

QBoxLayout* AuthSheet::stepColumn(QWidget* page, const QString& title, std::function<void()> onBack,
                                  const QString& subLine)
{
    QBoxLayout* column = newColumn(page);
    column->addWidget(new SheetHeader(title, false, std::move(onBack)));
    addBanner(column);
    if (!subLine.isEmpty())
        column->addWidget(sheetSubLine(subLine));
    return column;
}

void AuthSheet::addGoogleChoice(QBoxLayout* column, const QString& label, std::function<void()> onTap)
{
    auto* google = new GoogleBtn(label);
    // refreshActions finds the button by this name; a page without one just gives it nothing to
    // update.
    google->setObjectName(QStringLiteral("google"));
    google->setOnTap(std::move(onTap));
    column->addWidget(google);
    column->addWidget(new OrDivider);
}

void AuthSheet::addOtpBoxes(QBoxLayout* column, const QString& keyPrefix, std::function<void()> onCompleted)
{
    // The holder keeps the boxes' place in the column, so freshOtp can swap them without
    // rebuilding the page.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 6, 0, 6);
    column->addWidget(holder);
    otpHolder = holder;
    otpKeyPrefix = keyPrefix;
    otpCompleted = std::move(onCompleted);
    // Comes last because it reads the holder, the prefix and the callback set above.
    freshOtp();
}

void AuthSheet::freshOtp()
{
    // The counter runs on through the sheet's life, so replaced boxes never share a name with
    // their successors: with the prefix "verify-otp-", the first boxes end in 1 and those after a
    // refused code in 2.
    ++otpSeq;
    _otp.clear();
    if (otpHolder) {
        if (auto* old = otpHolder->findChild<OtpBoxes*>()) {
            // The old boxes may still be running the callback that led here, so they are deleted
            // later, and hidden now so that they don't show beside the new ones.
            old->hide();
            old->deleteLater();
        }
        auto* boxes = new OtpBoxes(
            [this](const QString& code) {
                // Checks and requests read this copy and not the boxes; the refresh lets the
                // button follow the code's length.
                _otp = code;
                refresh();
            },
            [this] {
                if (otpCompleted)
                    otpCompleted();
            });
        boxes->setObjectName(otpKeyPrefix + QString::number(otpSeq));
        otpHolder->layout()->addWidget(boxes);
    }
    refresh();
}

SField* AuthSheet::makeField(const QString& name, const QString& hintKey, bool obscure)
{
    auto* field = new SField(this);
    field->setObjectName(name);
    field->setHint(i18n::tr(hintKey));
    field->setObscure(obscure);
    // A child outside the sheet's layout would otherwise be drawn over the card's corner.
    field->hide();
    return field;
}

void AuthSheet::place(QBoxLayout* column, QWidget* field)
{
    column->addWidget(field);
    // makeField and park hide the field explicitly, and Qt does not show such a child along with
    // its parent.
    field->show();
}

void AuthSheet::park(const QList<SField*>& fields)
{
    for (SField* field : fields) {
        field->hide();
        // A page deletes its children, so the fields must be back under the sheet before the page
        // goes. They keep their text, which is how typed input survives a change of step.
        field->setParent(this);
    }
}

SButton* AuthSheet::primaryButton(const QString& labelKey, std::function<void()> onTap)
{
    auto* button = new SButton(i18n::tr(labelKey));
    button->setObjectName(QStringLiteral("primary"));
    button->setExpand(true);
    button->setLarge(true);
    button->setOnTap(std::move(onTap));
    return button;
}

QWidget* AuthSheet::confirmCodeStep(const QString& backStep, const QString& otpKeyPrefix)
{
    auto* page = new QWidget;
    QBoxLayout* column = stepColumn(page, i18n::tr("auth.sheet.confirmCode"), [this, backStep] { to(backStep); },
                                    i18n::tr("auth.sheet.codeSentEmail"));
    // Filling the last box and pressing the button start the same operation; whichever comes
    // second returns at the busy check.
    addOtpBoxes(column, otpKeyPrefix, [this] { detach(confirmAddress()); });
    auto* resend = new ResendLine;
    resend->setObjectName(QStringLiteral("resend"));
    resend->set(i18n::tr("auth.verify.resend"), true, [this] { detach(resendConfirmation()); });
    column->addWidget(resend);
    column->addWidget(primaryButton(QStringLiteral("auth.sheet.confirm"), [this] { detach(confirmAddress()); }));
    return page;
}

void AuthSheet::refreshActions(bool loading, bool codeStep)
{
    for (auto* button : page()->findChildren<SButton*>(QStringLiteral("primary"))) {
        button->setLoading(loading);
        // Only code steps tie the button to the input; other steps leave it enabled and check
        // their fields on the press.
        if (codeStep)
            button->setEnabled(otpComplete());
    }
    for (auto* google : page()->findChildren<GoogleBtn*>(QStringLiteral("google")))
        google->setBusy(googleBusy);
}

QCoro::Task<void> AuthSheet::confirmAddress()
{
    if (!otpComplete() || acting())
        co_return;
    dropFocus();
    setError(std::nullopt);
    setBusy(true);
    // The coroutine can outlive the widget, so after the await `self` is tested before anything is
    // read through `this`; isMounted alone would already need a living sheet.
    QPointer<AuthSheet> self(this);
    // Copied because `_otp` can change while the request runs.
    const QString code = _otp;
    const bool ok = co_await auth->verify(code);
    if (!self || !isMounted())
        co_return;
    if (ok) {
        // `busy` stays set on success, so nothing can be pressed while the screens change.
        finish();
        co_return;
    }
    setBusy(false);
    setError(controllerError(QStringLiteral("auth.verify.errFailed")));
    // Empties the boxes but leaves `_error` alone, so the message stays above them.
    freshOtp();
}

QCoro::Task<void> AuthSheet::resendConfirmation()
{
    if (acting())
        co_return;
    QPointer<AuthSheet> self(this);
    std::optional<QString> message;
    try {
        message = co_await auth->resend();
    } catch (...) {
        message.reset();  // reported below like any failed resend
    }
    if (!self || !isMounted())
        co_return;
    showSnack(message ? *message : controllerError(QStringLiteral("auth.verify.errResend")));
}

// `returnStep` is taken by value because the coroutine reads it after the await, when a caller's
// string could be gone.
QCoro::Task<void> AuthSheet::continueWithGoogle(bool registering, QString returnStep)
{
    if (acting())
        co_return;
    dropFocus();
    setError(std::nullopt);
    setGoogleBusy(true);
    if (registering)
        setBusy(true);
    QPointer<AuthSheet> self(this);
    const std::optional<bool> result = co_await auth->signInWithGoogle(registering);
    if (!self || !isMounted())
        co_return;
    // An empty optional equals neither true nor false, so a cancelled sign-in passes both
    // comparisons and only has its flags cleared.
    if (result == true) {
        finish();
        co_return;
    }
    setGoogleBusy(false);
    if (registering)
        setBusy(false);
    // The step is compared first because showing it again would rebuild the page and empty its
    // code boxes. The error is set afterwards, on the page that will show it.
    if (!returnStep.isEmpty() && step() != returnStep)
        showStep(returnStep);
    if (result == false)
        setError(controllerError(QStringLiteral("auth.errGoogle")));
}

void AuthSheet::finish()
{
    if (finished)
        return;
    // Set before `go`, so a call that comes back here while screens change does nothing.
    finished = true;
    // The root swaps screens with deleteLater, so this sheet is still here after `go`.
    QPointer<AuthSheet> self(this);
    go(QStringLiteral("home"));
    if (self && isMounted()) {
        if (ModalSheet* presentation = ModalSheet::of(this))
            presentation->dismiss();
    }
}

void AuthSheet::showSnack(const QString& text) { SnackBar::show(this, text); }

void AuthSheet::dropFocus()
{
    // Focus in another part of the window is left where it is.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void AuthSheet::detach(QCoro::Task<void> operation)
{
    dropped::detach(std::move(operation), "A sheet's operation");
}

void AuthSheet::refresh()
{
    if (building)
        return;  // the page is applied once it is in place
    // A step without a banner keeps `_error` all the same, and the next step's banner shows it
    // unless `to` cleared it.
    if (banner) {
        banner->setVisible(_error.has_value());
        if (_error)
            banner->setMessage(*_error);
    }
    refreshStep();
}
