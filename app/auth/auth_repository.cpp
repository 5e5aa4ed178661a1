#include "app/auth/auth_repository.h"

#include "app/api/api_exception.h"
#include "app/api/http_client.h"
#include "app/auth/google_desktop_sign_in.h"
#include "app/common/dropped_failures.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_error.h"
#include "platform/i18n/translator.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

const QString somethingWentWrong = QStringLiteral("Something went wrong. Please try again.");

cloud::Identity& identity()
{
    return cloud::CloudApp::instance().identity();
}

cloud::CollectionReference users()
{
    return cloud::CloudApp::instance().documents().collection(QStringLiteral("users"));
}

ApiException identityFailure(const cloud::AuthError& error)
{
    return ApiException(authErrorMessage(error.code()));
}

// An account call made while nobody is signed in fails before any request leaves.
QCoro::Task<HttpHeaders> bearerOfCurrentUser()
{
    const cloud::UserPtr user = identity().currentUser();
    if (!user)
        throw ApiException(QStringLiteral("You are signed out. Please sign in again."), 401);
    try {
        const QString token = co_await user->getIdToken();
        co_return HttpHeaders{{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
    } catch (const cloud::AuthError& error) {
        throw identityFailure(error);
    }
}

// POSTs and applies the status and transport rules of the service's API.
QCoro::Task<HttpAnswer> postChecked(QPointer<HttpClient> http, QString path, std::optional<QByteArray> body,
                                    HttpHeaders headers)
{
    if (!http)
        throw ApiException(somethingWentWrong);
    HttpAnswer answer;
    try {
        answer = co_await http->postJson(path, body, headers);
    } catch (const HttpFailure& failure) {
        throw api::_network(failure);
    }
    if (answer.status < 200 || answer.status > 299)
        throw api::_errorFrom(answer);
    co_return answer;
}

QCoro::Task<void> postAuthorized(QPointer<HttpClient> http, QString path, std::optional<QByteArray> body)
{
    HttpHeaders headers = co_await bearerOfCurrentUser();
    co_await postChecked(http, std::move(path), std::move(body), std::move(headers));
}

QString osSystemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString osVersionText()
{
#if defined(Q_OS_MACOS)
    return QSysInfo::productVersion();
#else
    return QSysInfo::kernelVersion();
#endif
}

}  // namespace

QString authErrorMessage(const QString& code)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("invalid-email"), QStringLiteral("errors.invalidEmail")},
        {QStringLiteral("user-disabled"), QStringLiteral("errors.userDisabled")},
        {QStringLiteral("user-not-found"), QStringLiteral("errors.userNotFound")},
        {QStringLiteral("wrong-password"), QStringLiteral("errors.wrongPassword")},
        {QStringLiteral("invalid-credential"), QStringLiteral("errors.wrongPassword")},
        {QStringLiteral("email-already-in-use"), QStringLiteral("errors.emailInUse")},
        {QStringLiteral("weak-password"), QStringLiteral("errors.weakPassword")},
        {QStringLiteral("account-exists-with-different-credential"), QStringLiteral("errors.differentCredential")},
        {QStringLiteral("requires-recent-login"), QStringLiteral("errors.requiresRecentLogin")},
        {QStringLiteral("network-request-failed"), QStringLiteral("errors.network")},
        {QStringLiteral("too-many-requests"), QStringLiteral("errors.tooManyRequests")},
    };
    return i18n::tr(keys.value(code, QStringLiteral("errors.generic")));
}

QString _osLabel()
{
    return _osLabel(osSystemName(), osVersionText());
}

QString _osLabel(const QString& systemName, const QString& versionText)
{
    static const QRegularExpression dottedNumber(QStringLiteral("\\d+(\\.\\d+)*"));
    const QRegularExpressionMatch match = dottedNumber.match(versionText);
    return match.hasMatch() ? systemName + u' ' + match.captured() : systemName;
}

AuthRepository::AuthRepository(HttpClient& http)
    : http(http)
{
}

cloud::AuthStateRegistration AuthRepository::authStateChanges(QObject* context,
                                                              cloud::Identity::AuthStateCallback onChange) const
{
    return identity().authStateChanges(context, std::move(onChange));
}

QCoro::Task<cloud::UserPtr> AuthRepository::firstAuthState() const
{
    co_return co_await identity().firstAuthState();
}

cloud::UserPtr AuthRepository::currentUser() const
{
    return identity().currentUser();
}

QCoro::Task<cloud::UserPtr> AuthRepository::login(QString email, QString password)
{
    cloud::UserPtr user;
    try {
        user = co_await identity().signInWithEmailAndPassword(email, password);
    } catch (const cloud::AuthError& error) {
        throw identityFailure(error);
    }
    if (!user)
        throw ApiException(somethingWentWrong);
    co_return user;
}

QCoro::Task<void> AuthRepository::registerAccount(QString email, QString name, QString password, QString role)
{
    cloud::UserPtr user;
    try {
        user = co_await identity().createUserWithEmailAndPassword(email, password);
    } catch (const cloud::AuthError& error) {
        throw identityFailure(error);
    }
    if (!user)
        throw ApiException(somethingWentWrong);
    const QString uid = user->uid();
    co_await _writeProfile(name, email, false, role, true, uid);
    co_await sendCode();
}

QCoro::Task<cloud::UserPtr> AuthRepository::signInWithGoogle()
{
    const std::optional<GoogleDesktopCredentials> credentials = co_await signInWithGoogleDesktop();
    if (!credentials)
        co_return cloud::UserPtr();
    cloud::UserPtr user;
    try {
        user = co_await identity().signInWithCredential(cloud::AuthCredential::google(credentials->idToken));
    } catch (const cloud::AuthError& error) {
        throw identityFailure(error);
    }
    if (!user)
        throw ApiException(somethingWentWrong);
    co_return user;
}

QCoro::Task<void> AuthRepository::logout()
{
    co_await identity().signOut();
}

QCoro::Task<void> AuthRepository::sendCode()
{
    co_await _post(QStringLiteral("/api/auth/send-code"));
}

QCoro::Task<void> AuthRepository::verifyCode(QString code)
{
    // (Bodies are built before the co_await: GCC 12 miscompiles braced temporaries inside it.)
    const QByteArray body = toJsonText({{QStringLiteral("code"), code}});
    co_await _post(QStringLiteral("/api/auth/verify-code"), body);
    if (const cloud::UserPtr user = currentUser()) {
        try {
            co_await user->reload();
        } catch (...) {
            // The code is confirmed; a stale flag only delays what the next reload shows.
            dropped::logFailure("Reloading the account after its code was confirmed");
        }
    }
}

void AuthRepository::recordLoginEvent(const QString& method)
{
    const QByteArray body = toJsonText({
        {QStringLiteral("method"), method},
        {QStringLiteral("source"), QStringLiteral("desktop")},
        {QStringLiteral("browser"), QStringLiteral("Mivora Desktop")},
        {QStringLiteral("browserVersion"), QString()},
        {QStringLiteral("os"), _osLabel()},
        {QStringLiteral("device"), QStringLiteral("desktop")},
    });
    [](QPointer<HttpClient> http, QByteArray body) -> QCoro::Task<void> {
        try {
            co_await postAuthorized(http, QStringLiteral("/api/auth/login-event"), body);
        } catch (...) {
            // A lost login event must never fail the sign-in that sent it.
            dropped::logFailure("Recording a login event");
        }
    }(&http, body);
}

QCoro::Task<void> AuthRepository::sendResetCode(QString email)
{
    const QByteArray body = toJsonText({{QStringLiteral("email"), email}});
    co_await _postPublic(QStringLiteral("/api/auth/reset-code/send"), body);
}

QCoro::Task<QString> AuthRepository::verifyResetCode(QString code, QString email)
{
    const QByteArray body = toJsonText({{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
    const QJsonObject answer = co_await _postPublic(QStringLiteral("/api/auth/reset-code/verify"), body);
    const QJsonValue token = answer.value(QStringLiteral("resetToken"));
    if (!token.isString() || token.toString().isEmpty())
        throw ApiException(somethingWentWrong);
    co_return token.toString();
}

QCoro::Task<void> AuthRepository::setResetPassword(QString email, QString password, QString resetToken)
{
    const QByteArray body = toJsonText({{QStringLiteral("email"), email},
                                        {QStringLiteral("resetToken"), resetToken},
                                        {QStringLiteral("password"), password}});
    co_await _postPublic(QStringLiteral("/api/auth/reset-code/set"), body);
}

QCoro::Task<AppUser> AuthRepository::loadProfile(QString uid)
{
    co_return AppUser::fromDoc(uid, co_await _readProfile(uid));
}

QCoro::Task<void> AuthRepository::ensureProfile(cloud::UserPtr user, QString role, bool termsAccepted)
{
    const std::optional<cloud::ValueMap> existing = co_await _readProfile(user->uid());
    if (existing)
        co_return;
    co_await _writeProfile(user->displayName().trimmed(), user->email(), user->emailVerified(), role, termsAccepted,
                           user->uid());
}

QCoro::Task<RegistrationAgreement> AuthRepository::fetchAgreement(QString role)
{
    std::optional<cloud::ValueMap> data;
    try {
        const cloud::DocumentSnapshot snapshot = co_await cloud::CloudApp::instance()
                                                     .documents()
                                                     .collection(QStringLiteral("registration_agreements"))
                                                     .doc(role)
                                                     .get();
        if (snapshot.exists)
            data = snapshot.data;
    } catch (...) {
        // The built-in terms of the role stand in, so registration can always go on.
        dropped::logFailure("Reading the registration agreement");
    }
    co_return RegistrationAgreement::fromDoc(role, data);
}

QCoro::Task<std::optional<cloud::ValueMap>> AuthRepository::_readProfile(QString uid)
{
    try {
        const cloud::DocumentSnapshot snapshot = co_await users().doc(uid).get();
        co_return snapshot.exists ? std::optional(snapshot.data) : std::nullopt;
    } catch (const cloud::CloudError&) {
        throw ApiException(QStringLiteral("Could not load your profile. Please try again."));
    }
}

QCoro::Task<void> AuthRepository::_writeProfile(QString displayName, QString email, bool emailVerified, QString role,
                                                bool termsAccepted, QString uid)
{
    const QString name = displayName.trimmed();
    cloud::ValueMap profile{
        {QStringLiteral("uid"), uid},
        {QStringLiteral("email"), email},
        {QStringLiteral("displayName"), name.isEmpty() ? email : name},
        // Only the two self-chosen roles are ever written; "admin" is granted elsewhere.
        {QStringLiteral("role"), role == QLatin1String("tutor") ? role : QStringLiteral("student")},
        {QStringLiteral("emailVerified"), emailVerified},
        {QStringLiteral("createdAt"), cloud::Value::serverTimestamp()},
    };
    if (termsAccepted)
        profile.insert(QStringLiteral("termsAcceptedAt"), cloud::Value::serverTimestamp());
    try {
        co_await users().doc(uid).set(profile, {.merge = true});
    } catch (const cloud::CloudError&) {
        throw ApiException(QStringLiteral("Could not save your profile. Please try again."));
    }
}

QCoro::Task<void> AuthRepository::_post(QString path, std::optional<QByteArray> body)
{
    co_await postAuthorized(&http, std::move(path), std::move(body));
}

QCoro::Task<QJsonObject> AuthRepository::_postPublic(QString path, QByteArray body)
{
    const HttpAnswer answer = co_await postChecked(&http, std::move(path), std::move(body), {});
    co_return answer.body.isObject() ? answer.body.toObject() : QJsonObject();
}
