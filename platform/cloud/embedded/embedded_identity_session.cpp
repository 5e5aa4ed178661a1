#include "platform/cloud/embedded/embedded_identity_session.h"

#include "platform/cloud/embedded/embedded_identity_storage.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>

#ifdef MIVORA_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace cloud::embedded {

namespace {

#ifdef MIVORA_HAVE_KEYCHAIN
const QString keychainService = QStringLiteral("Mivora");

// On Linux the keychain is a service on the session's message bus. A session without a bus
// (a headless machine, a bare X server) has no keychain to answer, and asking anyway makes
// the keychain library load its stack and try to launch a bus of its own on every start.
bool keychainReachable()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeFolder.isEmpty() && QFileInfo::exists(runtimeFolder + QStringLiteral("/bus"));
#else
    return true;
#endif
}

// Runs a keychain job (owned by the caller) to its end; whether it succeeded.
QCoro::Task<bool> succeeds(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error() == QKeychain::NoError;
}
#endif

}  // namespace

QString profiledName(const QString& name, const QString& profile)
{
    return profile.isEmpty() ? name : name + u'-' + profile;
}

RememberedSession::RememberedSession(QString filePath, QString keychainKey, bool useKeychain)
    : filePath(std::move(filePath))
    , keychainKey(std::move(keychainKey))
#ifdef MIVORA_HAVE_KEYCHAIN
    , useKeychain(useKeychain && keychainReachable())
#else
    , useKeychain(false)
#endif
{
    Q_UNUSED(useKeychain)
}

QCoro::Task<std::optional<QByteArray>> RememberedSession::load()
{
#ifdef MIVORA_HAVE_KEYCHAIN
    if (useKeychain) {
        QKeychain::ReadPasswordJob job(keychainService);
        job.setKey(keychainKey);
        const bool read = co_await succeeds(job);
        if (read)
            co_return job.binaryData();
    }
#endif
    co_return readPrivateFile(filePath);
}

QCoro::Task<void> RememberedSession::save(QByteArray content)
{
#ifdef MIVORA_HAVE_KEYCHAIN
    if (useKeychain) {
        QKeychain::WritePasswordJob job(keychainService);
        job.setKey(keychainKey);
        job.setBinaryData(content);
        const bool written = co_await succeeds(job);
        if (written) {
            removePrivateFile(filePath);
            co_return;
        }
    }
#endif
    writePrivateFile(filePath, content);
}

QCoro::Task<void> RememberedSession::clear()
{
#ifdef MIVORA_HAVE_KEYCHAIN
    if (useKeychain) {
        QKeychain::DeletePasswordJob job(keychainService);
        job.setKey(keychainKey);
        co_await succeeds(job);
    }
#endif
    removePrivateFile(filePath);
}

}  // namespace cloud::embedded
