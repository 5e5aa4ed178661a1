#include "platform/cloud/identity.h"

#include <QCoro/QCoroSignal>

namespace cloud {

AuthError::AuthError(const QString& code, const QString& message)
    : std::runtime_error((message.isEmpty() ? code : code + QStringLiteral(": ") + message).toStdString())
    , errorCode(code)
{
}

AuthCredential AuthCredential::google(const QString& idToken)
{
    return {QStringLiteral("google.com"), idToken};
}

struct AuthStateRegistration::Listener {
    QPointer<QObject> context;
    Identity::AuthStateCallback callback;
    bool active = true;
};

AuthStateRegistration& AuthStateRegistration::operator=(AuthStateRegistration&& other) noexcept
{
    if (this != &other) {
        remove();
        listener = std::move(other.listener);
    }
    return *this;
}

void AuthStateRegistration::remove()
{
    if (listener) {
        listener->active = false;
        listener.reset();
    }
}

bool AuthStateRegistration::isActive() const
{
    return listener && listener->active && listener->context;
}

Identity::Identity(QObject* parent)
    : QObject(parent)
{
}

Identity::~Identity() = default;

AuthStateRegistration Identity::authStateChanges(QObject* context, AuthStateCallback onChange)
{
    auto listener = std::make_shared<AuthStateRegistration::Listener>();
    listener->context = context ? context : this;
    listener->callback = std::move(onChange);
    listeners.append(listener);
    if (sessionLoaded)
        deliver(listener, currentUser());
    return AuthStateRegistration(listener);
}

QCoro::Task<UserPtr> Identity::firstAuthState()
{
    if (sessionLoaded)
        co_return currentUser();
    co_return co_await qCoro(this, &Identity::authStateChanged);
}

void Identity::publishAuthState(const UserPtr& user)
{
    sessionLoaded = true;
    listeners.removeIf([](const std::weak_ptr<AuthStateRegistration::Listener>& entry) {
        const auto listener = entry.lock();
        return !listener || !listener->active || !listener->context;
    });
    for (const auto& entry : std::as_const(listeners)) {
        if (const auto listener = entry.lock())
            deliver(listener, user);
    }
    Q_EMIT authStateChanged(user);
}

void Identity::deliver(const std::shared_ptr<AuthStateRegistration::Listener>& listener, const UserPtr& user)
{
    // Queued, so a listener never runs inside the sign-in call that caused it; the weak
    // reference and the active flag drop a delivery whose listen was removed meanwhile.
    std::weak_ptr<AuthStateRegistration::Listener> weak = listener;
    QMetaObject::invokeMethod(
        listener->context,
        [weak, user] {
            const auto target = weak.lock();
            if (!target || !target->active)
                return;
            try {
                target->callback(user);
            } catch (...) {
                qWarning("An auth-state listener threw; the exception was dropped.");
            }
        },
        Qt::QueuedConnection);
}

}  // namespace cloud
