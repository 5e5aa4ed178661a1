#pragma once

#include "app/auth/app_user.h"
#include "app/auth/registration_agreement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class AuthRepository;

enum class AuthStatus { unknown, authenticated, unauthenticated };
enum class LoginOutcome { success, needsVerify, failure };

// "AuthStatus.unknown", "LoginOutcome.needsVerify" ...
QString toString(AuthStatus status);
QString toString(LoginOutcome outcome);

// The one sign-in state of the module: whether an account is signed in, its profile, the role
// a registration creates, and the last error text the sign-in sheets show. Every account
// operation of the screens goes through it; `changed` fires on every change.
//
// Operations may overlap; none of them throws except `resend` (a failure other than an
// ApiException) and `logout` (a failed identity sign-out).
class AuthController : public QObject {
    Q_OBJECT

public:
    // The repository is not owned and must outlive the controller.
    explicit AuthController(AuthRepository* repository, QObject* parent = nullptr);

    AuthStatus status() const { return _status; }
    const std::optional<AppUser>& user() const { return _user; }
    QString registrationRole() const { return _registrationRole; }
    const std::optional<QString>& error() const { return _error; }

    // Settles the status from the identity service's first session event; never throws.
    QCoro::Task<void> restore();
    QCoro::Task<LoginOutcome> login(QString email, QString password);
    // ("register" is a C++ keyword.) true, or none on failure with `error` set.
    QCoro::Task<std::optional<bool>> registerAccount(QString email, QString name, QString password);
    QCoro::Task<bool> verify(QString code);
    // "A new code has been sent." or none (then `error` holds why).
    QCoro::Task<std::optional<QString>> resend();
    QCoro::Task<bool> sendResetCode(QString email);
    // The reset token, or none (then `error` holds why).
    QCoro::Task<std::optional<QString>> verifyResetCode(QString email, QString code);
    QCoro::Task<bool> setResetPassword(QString email, QString password, QString resetToken);
    // true when signed in, false on failure, none when the user cancelled.
    QCoro::Task<std::optional<bool>> signInWithGoogle(bool forRegistration = false);
    // "tutor" stays "tutor"; anything else becomes "student". Does not notify.
    void setRegistrationRole(const QString& role);
    // Never fails: a failed read gives the built-in agreement of the role.
    QCoro::Task<RegistrationAgreement> loadAgreement(QString role);
    QCoro::Task<void> logout();

    // Sets status and user together and notifies, as a finished flow does. Also lets the root's
    // tests and the tour stage a session: they check routing by status and role, not sign-in.
    void settle(AuthStatus status, std::optional<AppUser> user);

Q_SIGNALS:
    void changed();

private:
    // Awaits an action whose start already cleared `error`, and turns its failure into one.
    QCoro::Task<bool> _run(QCoro::Task<void> action);
    QCoro::Task<void> _verifyAndSignIn(QString code);
    void _setError(std::optional<QString> error);

    AuthRepository* repository;
    AuthStatus _status = AuthStatus::unknown;
    std::optional<AppUser> _user;
    QString _registrationRole = QStringLiteral("student");
    std::optional<QString> _error;
};
