#include "platform/cloud/embedded/embedded_identity_session.h"

#include "platform/cloud/embedded/embedded_identity_storage.h"

#include <QCoro/QCoroSignal>

#ifdef MIVORA_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace cloud::embedded {

namespace {

#ifdef MIVORA_HAVE_KEYCHAIN
const QString keychainService = QStringLiteral("Mivora");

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

RememberedSession::RememberedSession(QString filePath, QString keychainKey, bool useKeychain)
    : filePath(std::move(filePath))
    , keychainKey(std::move(keychainKey))
#ifdef MIVORA_HAVE_KEYCHAIN
    , useKeychain(useKeychain)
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
