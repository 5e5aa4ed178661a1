#pragma once

#include "app/auth/app_user.h"
#include "app/auth/registration_agreement.h"
#include "platform/cloud/identity.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

class ApiException;
class HttpClient;

// The translated text of an identity-service error code ("errors.generic" for unknown codes).
QString authErrorMessage(const QString& code);

// "Windows 10.0.22631" on Windows; elsewhere the system's name and version ("macOS 14.4",
// or "Linux 6.1.0" with the kernel's version), so login events name the real system.
QString _osLabel();
// The rule behind _osLabel: the name, a blank and the first dotted number of the version
// text; the name alone when the version text holds no digits.
QString _osLabel(const QString& systemName, const QString& versionText);

// The one place that talks to the identity service, the account's "users" document and the
// service's "/api/auth/" endpoints. Every failure leaves it as an ApiException whose message
// can be shown unchanged. The identity service and documents are those of the default cloud
// app, reached afresh on each call.
class AuthRepository {
public:
    // The shared HTTP client of the service's API; not owned.
    explicit AuthRepository(HttpClient& http);

    cloud::AuthStateRegistration authStateChanges(QObject* context, cloud::Identity::AuthStateCallback onChange) const;
    // The first session event: the state found at start.
    QCoro::Task<cloud::UserPtr> firstAuthState() const;
    cloud::UserPtr currentUser() const;

    QCoro::Task<cloud::UserPtr> login(QString email, QString password);
    // Creates the account, writes its profile (e-mail not yet verified, terms accepted) and
    // sends the first code. Not undone when a later step fails. ("register" is a C++ keyword.)
    QCoro::Task<void> registerAccount(QString email, QString name, QString password, QString role);
    // None when the user cancelled the browser flow.
    QCoro::Task<cloud::UserPtr> signInWithGoogle();
    QCoro::Task<void> logout();

    QCoro::Task<void> sendCode();
    // Confirms the code, then reloads the user so its e-mail-verified flag is current.
    QCoro::Task<void> verifyCode(QString code);
    // Fire and forget: failures are dropped and never reach the sign-in that sent it.
    void recordLoginEvent(const QString& method);
    QCoro::Task<void> sendResetCode(QString email);
    // The reset token the service handed out; fails unless it is a non-empty text.
    QCoro::Task<QString> verifyResetCode(QString code, QString email);
    QCoro::Task<void> setResetPassword(QString email, QString password, QString resetToken);

    QCoro::Task<AppUser> loadProfile(QString uid);
    // Writes a profile only when the account has none; an existing one is never changed.
    QCoro::Task<void> ensureProfile(cloud::UserPtr user, QString role = QStringLiteral("student"),
                                    bool termsAccepted = false);
    // Never fails: a failed read gives the built-in agreement of the role.
    QCoro::Task<RegistrationAgreement> fetchAgreement(QString role);

private:
    QCoro::Task<std::optional<cloud::ValueMap>> _readProfile(QString uid);
    QCoro::Task<void> _writeProfile(QString displayName, QString email, bool emailVerified, QString role,
                                    bool termsAccepted, QString uid);
    // Bodies are JSON text in the order the service documents them; send-code has none.
    QCoro::Task<void> _post(QString path, std::optional<QByteArray> body = std::nullopt);
    QCoro::Task<QJsonObject> _postPublic(QString path, QByteArray body);

    HttpClient& http;
};
