#include "app/auth/auth_controller.h"

#include "app/api/api_exception.h"
#include "app/auth/auth_repository.h"
#include "app/common/dropped_failures.h"

#include <QPointer>

namespace {

const QString somethingWentWrong = QStringLiteral("Something went wrong. Please try again.");

// The profile of a signed-in account, written first when the account has none yet.
QCoro::Task<AppUser> profileOf(AuthRepository* repository, cloud::UserPtr user,
                               QString role = QStringLiteral("student"), bool termsAccepted = false)
{
    co_await repository->ensureProfile(user, role, termsAccepted);
    co_return co_await repository->loadProfile(user->uid());
}

QString messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return error.message;
    } catch (...) {
        return somethingWentWrong;
    }
}

}  // namespace

QString toString(AuthStatus status)
{
    switch (status) {
    case AuthStatus::unknown:
        return QStringLiteral("AuthStatus.unknown");
    case AuthStatus::authenticated:
        return QStringLiteral("AuthStatus.authenticated");
    case AuthStatus::unauthenticated:
        return QStringLiteral("AuthStatus.unauthenticated");
    }
    return {};
}

QString toString(LoginOutcome outcome)
{
    switch (outcome) {
    case LoginOutcome::success:
        return QStringLiteral("LoginOutcome.success");
    case LoginOutcome::needsVerify:
        return QStringLiteral("LoginOutcome.needsVerify");
    case LoginOutcome::failure:
        return QStringLiteral("LoginOutcome.failure");
    }
    return {};
}

AuthController::AuthController(AuthRepository* repository, QObject* parent)
    : QObject(parent)
    , repository(repository)
{
}

QCoro::Task<void> AuthController::restore()
{
    QPointer<AuthController> self(this);
    std::optional<AppUser> profile;
    try {
        const cloud::UserPtr user = co_await repository->firstAuthState();
        // An unverified account stays signed in to the identity service but not here: it
        // has to finish the code step first.
        if (user && user->emailVerified())
            profile = co_await profileOf(repository, user);
    } catch (...) {
        profile.reset();
    }
    if (!self)
        co_return;
    settle(profile ? AuthStatus::authenticated : AuthStatus::unauthenticated, profile);
}

QCoro::Task<LoginOutcome> AuthController::login(QString email, QString password)
{
    QPointer<AuthController> self(this);
    AuthRepository* accounts = repository;
    _setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const cloud::UserPtr user = co_await accounts->login(email.trimmed(), password);
        if (!user->emailVerified()) {
            dropped::detach(accounts->sendCode(), "Sending a confirmation code after sign-in");
            if (self)
                Q_EMIT self->changed();
            co_return LoginOutcome::needsVerify;
        }
        accounts->recordLoginEvent(QStringLiteral("password"));
        const AppUser profile = co_await profileOf(accounts, user);
        if (self)
            self->settle(AuthStatus::authenticated, profile);
        co_return LoginOutcome::success;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->_setError(messageOf(failure));
    co_return LoginOutcome::failure;
}

QCoro::Task<std::optional<bool>> AuthController::registerAccount(QString email, QString name, QString password)
{
    _setError(std::nullopt);
    // Tasks are made before the co_await: GCC 12 mishandles temporaries inside one.
    QCoro::Task<void> action = repository->registerAccount(email.trimmed(), name.trimmed(), password, _registrationRole);
    const bool created = co_await _run(std::move(action));
    co_return created ? std::optional(true) : std::nullopt;
}

QCoro::Task<bool> AuthController::verify(QString code)
{
    _setError(std::nullopt);
    QCoro::Task<void> action = _verifyAndSignIn(code);
    co_return co_await _run(std::move(action));
}

QCoro::Task<void> AuthController::_verifyAndSignIn(QString code)
{
    QPointer<AuthController> self(this);
    AuthRepository* accounts = repository;
    co_await accounts->verifyCode(code);
    const cloud::UserPtr user = accounts->currentUser();
    if (!user)
        throw ApiException(QStringLiteral("You are signed out. Please sign in again."), 401);
    const AppUser profile = co_await profileOf(accounts, user);
    if (self) {
        // _run notifies once the action is done.
        self->_user = profile;
        self->_status = AuthStatus::authenticated;
    }
}

QCoro::Task<std::optional<QString>> AuthController::resend()
{
    QPointer<AuthController> self(this);
    QString message;
    try {
        co_await repository->sendCode();
        co_return QStringLiteral("A new code has been sent.");
    } catch (const ApiException& error) {
        message = error.message;
    }
    if (self)
        self->_setError(message);
    co_return std::nullopt;
}

QCoro::Task<bool> AuthController::sendResetCode(QString email)
{
    _setError(std::nullopt);
    QCoro::Task<void> action = repository->sendResetCode(email.trimmed());
    co_return co_await _run(std::move(action));
}

QCoro::Task<std::optional<QString>> AuthController::verifyResetCode(QString email, QString code)
{
    QPointer<AuthController> self(this);
    _setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QString token = co_await repository->verifyResetCode(code, email.trimmed());
        if (self)
            Q_EMIT self->changed();
        co_return token;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->_setError(messageOf(failure));
    co_return std::nullopt;
}

QCoro::Task<bool> AuthController::setResetPassword(QString email, QString password, QString resetToken)
{
    _setError(std::nullopt);
    QCoro::Task<void> action = repository->setResetPassword(email.trimmed(), password, resetToken);
    co_return co_await _run(std::move(action));
}

QCoro::Task<std::optional<bool>> AuthController::signInWithGoogle(bool forRegistration)
{
    QPointer<AuthController> self(this);
    AuthRepository* accounts = repository;
    _setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const cloud::UserPtr user = co_await accounts->signInWithGoogle();
        if (!self)
            co_return std::nullopt;
        if (!user) {
            Q_EMIT changed();
            co_return std::nullopt;
        }
        accounts->recordLoginEvent(QStringLiteral("google"));
        const QString role = forRegistration ? _registrationRole : QStringLiteral("student");
        const AppUser profile = co_await profileOf(accounts, user, role, forRegistration);
        if (self)
            self->settle(AuthStatus::authenticated, profile);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->_setError(messageOf(failure));
    co_return false;
}

void AuthController::setRegistrationRole(const QString& role)
{
    _registrationRole = role == QLatin1String("tutor") ? role : QStringLiteral("student");
}

QCoro::Task<RegistrationAgreement> AuthController::loadAgreement(QString role)
{
    co_return co_await repository->fetchAgreement(role);
}

QCoro::Task<void> AuthController::logout()
{
    QPointer<AuthController> self(this);
    co_await repository->logout();
    if (self)
        self->settle(AuthStatus::unauthenticated, std::nullopt);
}

void AuthController::settle(AuthStatus status, std::optional<AppUser> user)
{
    _status = status;
    _user = std::move(user);
    Q_EMIT changed();
}

QCoro::Task<bool> AuthController::_run(QCoro::Task<void> action)
{
    QPointer<AuthController> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        _setError(messageOf(failure));
        co_return false;
    }
    Q_EMIT changed();
    co_return true;
}

void AuthController::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    Q_EMIT changed();
}
