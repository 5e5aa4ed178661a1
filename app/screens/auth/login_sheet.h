#pragma once

#include "app/screens/auth/auth_sheet.h"
#include "app/screens/auth/resend_countdown.h"

#include <QList>
#include <optional>

class SField;

// The sign-in sheet: e-mail and password or Google sign-in ("signin"), the e-mailed code of
// an unconfirmed address ("verify"), and the forgotten-password road: e-mail ("forgot"), the
// e-mailed reset code ("code"), a new password ("newpass"), then back to "signin" with the
// e-mail filled in.
class LoginSheet : public AuthSheet {
    Q_OBJECT

public:
    LoginSheet(AuthController* auth, GoFn go, QWidget* parent = nullptr);

    // When the reset code may be sent again from the code step.
    ResendCountdown& resendCountdown() { return countdown; }

protected:
    QWidget* buildStep(const QString& step) override;
    void refreshStep() override;

private:
    QWidget* _signinStep();
    QWidget* _forgotStep();
    QWidget* _codeStep();
    QWidget* _newPassStep();

    QCoro::Task<void> _signin();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _verifyCode();
    QCoro::Task<void> _savePassword();
    void _forgot();
    QString _resendLabel() const;

    SField* emailInput;
    SField* passwordInput;
    SField* resetEmailInput;
    SField* newPasswordInput;
    SField* repeatPasswordInput;
    QList<SField*> fields;
    std::optional<QString> resetToken;
    ResendCountdown countdown;
    QString codeSentTo;  // the address of the last reset code sent
};
