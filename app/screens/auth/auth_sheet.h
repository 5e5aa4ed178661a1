#pragma once

#include "app/routing.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AuthController;
class AuthErrorBanner;
class OtpBoxes;
class QBoxLayout;
class SButton;
class SField;
class SheetShell;

// What the sign-in and registration sheets share: one step shown at a time inside the
// sheet's card, the error banner, the busy flags, the code boxes of a code step, and the
// way a sheet ends with a signed-in user (`finish`).
//
// Every operation returns at once while `busy` or `googleBusy` is set, so a second press
// never starts a second request. A result that arrives after the sheet was closed is
// dropped: the operations check `isMounted` after every await.
class AuthSheet : public QWidget {
    Q_OBJECT

public:
    QString step() const { return _step; }
    const std::optional<QString>& error() const { return _error; }
    bool isBusy() const { return busy; }
    bool isGoogleBusy() const { return googleBusy; }
    QString otp() const { return _otp; }
    // False once the sheet's presentation was closed (the widget is then about to go).
    bool isMounted() const;

protected:
    AuthSheet(AuthController* auth, GoFn go, QString firstStep, QWidget* parent);

    // A new page for the step; called on every change of step.
    virtual QWidget* buildStep(const QString& step) = 0;
    // Brings the current page's buttons, links and texts in line with the state.
    virtual void refreshStep() = 0;

    // The page of the current step.
    QWidget* page() const;
    // Builds the first step; derived constructors call it once their fields exist.
    void start();
    // Clears the banner and shows the step.
    void to(const QString& step);
    // Shows the step without touching the banner.
    void showStep(const QString& step);
    void setError(std::optional<QString> text);
    void setBusy(bool value);
    void setGoogleBusy(bool value);
    // The controller's message when it has one, else the translation of `fallbackKey`.
    QString controllerError(const QString& fallbackKey) const;
    // Ends a request the step waited on: its primary button stops waiting, and a failed
    // request (`ok` false) shows `controllerError(fallbackKey)`. Gives `ok`.
    bool requestEnded(bool ok, const QString& fallbackKey);
    bool acting() const { return busy || googleBusy; }
    bool otpComplete() const;

    // A page column and its parts; every part is added to `column` in order.
    QBoxLayout* newColumn(QWidget* page) const;
    void addBanner(QBoxLayout* column);
    // The column of a step below a header titled `title` with a back arrow, then the banner
    // and, when `subLine` is not empty, that line.
    QBoxLayout* stepColumn(QWidget* page, const QString& title, std::function<void()> onBack,
                           const QString& subLine = QString());
    // The step's Google button (an empty `label` reads its default text) and the "or"
    // divider below it; a tap runs `onTap`.
    void addGoogleChoice(QBoxLayout* column, const QString& label, std::function<void()> onTap);
    // Code boxes named `keyPrefix` + the counter; `freshOtp` replaces them by empty ones.
    void addOtpBoxes(QBoxLayout* column, const QString& keyPrefix, std::function<void()> onCompleted);
    void freshOtp();

    // A field of the sheet, hidden until a page places it; fields outlive the pages.
    SField* makeField(const QString& name, const QString& hintKey, bool obscure);
    // Adds a sheet field to a page.
    static void place(QBoxLayout* column, QWidget* field);
    // Takes the given fields back from the page that is about to go.
    void park(const QList<SField*>& fields);
    // The step's full-width, large primary button.
    static SButton* primaryButton(const QString& labelKey, std::function<void()> onTap);

    // The step asking for the e-mailed code that confirms the address: back goes to
    // `backStep`, the code boxes are named `otpKeyPrefix` + the counter.
    QWidget* confirmCodeStep(const QString& backStep, const QString& otpKeyPrefix);
    // Primary buttons show `loading`, and on a code step wait for a full code; the Google
    // button follows `isGoogleBusy`.
    void refreshActions(bool loading, bool codeStep);
    // Checks the typed code against the address; a confirmed address finishes the sheet.
    QCoro::Task<void> confirmAddress();
    // Asks for a new confirmation code and reports the answer in a snack.
    QCoro::Task<void> resendConfirmation();
    // Signs in with Google; a signed-in user finishes the sheet, a failed sign-in shows the
    // controller's error and a cancelled one none. `registering` lets the service create the
    // account and keeps the step's primary button waiting too. A sign-in that does not
    // finish comes back to `returnStep` unless that is empty.
    QCoro::Task<void> continueWithGoogle(bool registering, QString returnStep = QString());

    // Goes "home", then closes the sheet if it is still open; runs at most once.
    void finish();
    void showSnack(const QString& text);
    // Takes the keyboard focus away from the sheet's fields.
    void dropFocus();
    // Runs an operation on its own; nothing it throws escapes.
    static void detach(QCoro::Task<void> operation);

    // The shortest password a sheet accepts, in UTF-16 code units as typed.
    static constexpr int minimumPasswordLength = 8;

    AuthController* auth;
    GoFn go;

private:
    void refresh();

    SheetShell* shell;
    QString _step;
    std::optional<QString> _error;
    bool busy = false;
    bool googleBusy = false;
    QString _otp;
    int otpSeq = 0;
    bool finished = false;
    bool building = false;
    QWidget* entering = nullptr;  // a built page, while it takes the state before the card shows it
    QPointer<AuthErrorBanner> banner;
    QPointer<QWidget> otpHolder;
    QString otpKeyPrefix;
    std::function<void()> otpCompleted;
};
