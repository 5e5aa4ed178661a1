#include "platform/system/keep_awake.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <memory>

namespace platform {

namespace {

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

// The service's answer; an error answer (no such service included) is an invalid reply.
QCoro::Task<QDBusMessage> ask(QDBusMessage call)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return QDBusMessage();
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

}  // namespace

KeepAwake& KeepAwake::instance()
{
    static KeepAwake keepAwake;
    return keepAwake;
}

QCoro::Task<void> KeepAwake::enable()
{
    wanted = true;
    if (cookie || requesting)
        co_return;
    requesting = true;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("A live lesson is running");
    const QDBusMessage answer = co_await ask(call);
    requesting = false;
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        co_return;
    const uint granted = answer.arguments().constFirst().toUInt();
    if (wanted)
        cookie = granted;
    else
        co_await release(granted);
}

QCoro::Task<void> KeepAwake::disable()
{
    wanted = false;
    if (!cookie)
        co_return;
    const uint held = *std::exchange(cookie, std::nullopt);
    co_await release(held);
}

QCoro::Task<void> KeepAwake::release(uint held)
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << held;
    co_await ask(call);
}

}  // namespace platform
