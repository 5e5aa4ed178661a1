#pragma once

// The cloud identity service as the application sees it: who is signed in, how to sign
// in and out, and the identity token that proves it to the service's HTTP API.
//
// The embedded default is cloud::EmbeddedIdentity (platform/cloud/embedded/embedded_identity.h),
// reached through cloud::CloudApp::instance().identity().

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace cloud {

// A failure reported by the identity service. `code` is the service's error code
// ("invalid-email", "user-disabled", "user-not-found", "wrong-password",
// "invalid-credential", "email-already-in-use", "weak-password", "too-many-requests",
// "network-request-failed", "user-token-expired" ...), which the application maps to
// its own texts; the message is for developers.
class AuthError : public std::runtime_error {
public:
    explicit AuthError(const QString& code, const QString& message = {});

    QString code() const { return errorCode; }

private:
    QString errorCode;
};

// A signed-in account. Its fields are those read at sign-in or at the last `reload`.
class User {
public:
    virtual ~User() = default;

    virtual QString uid() const = 0;
    // Empty when the account has no e-mail address.
    virtual QString email() const = 0;
    virtual QString displayName() const = 0;
    virtual bool emailVerified() const = 0;

    // The identity token for the service's HTTP API: the cached one while it is valid for
    // a while yet, else (or with forceRefresh) a fresh one. Fails with AuthError.
    virtual QCoro::Task<QString> getIdToken(bool forceRefresh = false) = 0;
    // Reads the account's fields afresh (e.g. the e-mail-verified flag after a code was
    // confirmed). Fails with AuthError.
    virtual QCoro::Task<void> reload() = 0;
};

using UserPtr = std::shared_ptr<User>;

// A sign-in credential from another identity provider.
struct AuthCredential {
    QString providerId;
    QString idToken;

    static AuthCredential google(const QString& idToken);
};

// The handle of an auth-state listen. Removing it (explicitly, by destroying it, or by
// destroying the listen's context object) guarantees no later call, not even for a
// change that was already queued. Move-only.
class [[nodiscard]] AuthStateRegistration {
public:
    AuthStateRegistration() = default;
    AuthStateRegistration(AuthStateRegistration&& other) noexcept = default;
    AuthStateRegistration& operator=(AuthStateRegistration&& other) noexcept;
    AuthStateRegistration(const AuthStateRegistration&) = delete;
    AuthStateRegistration& operator=(const AuthStateRegistration&) = delete;
    ~AuthStateRegistration() { remove(); }

    void remove();
    bool isActive() const;

private:
    friend class Identity;
    struct Listener;
    explicit AuthStateRegistration(std::shared_ptr<Listener> listener) : listener(std::move(listener)) {}
    std::shared_ptr<Listener> listener;
};

class Identity : public QObject {
    Q_OBJECT
public:
    using AuthStateCallback = std::function<void(const UserPtr&)>;

    ~Identity() override;

    // The signed-in user, or null.
    virtual UserPtr currentUser() const = 0;

    // Calls onChange on a later turn of the event loop with the current user (or null)
    // once the remembered session has been loaded, then after every sign-in and sign-out.
    AuthStateRegistration authStateChanges(QObject* context, AuthStateCallback onChange);
    // The first event of authStateChanges: the state found at start.
    QCoro::Task<UserPtr> firstAuthState();

    virtual QCoro::Task<UserPtr> signInWithEmailAndPassword(QString email, QString password) = 0;
    virtual QCoro::Task<UserPtr> createUserWithEmailAndPassword(QString email, QString password) = 0;
    virtual QCoro::Task<UserPtr> signInWithCredential(AuthCredential credential) = 0;
    virtual QCoro::Task<void> signOut() = 0;

Q_SIGNALS:
    // The same events as authStateChanges, emitted at once (the first one once the
    // remembered session has been loaded).
    void authStateChanged(const cloud::UserPtr& user);

protected:
    explicit Identity(QObject* parent = nullptr);

    // Implementations call this once the remembered session is loaded, and after each
    // sign-in and sign-out.
    void publishAuthState(const UserPtr& user);

private:
    void deliver(const std::shared_ptr<AuthStateRegistration::Listener>& listener, const UserPtr& user);

    bool sessionLoaded = false;
    QList<std::weak_ptr<AuthStateRegistration::Listener>> listeners;
};

}  // namespace cloud
