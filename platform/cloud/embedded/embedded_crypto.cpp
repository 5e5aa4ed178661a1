/*
 * Produces random bytes, derives keys with PBKDF2 and compares secrets through stateless free
 * functions; the two that call libgcrypt run its one-time setup first, so callers need no start-up
 * step.
 */
#include "platform/cloud/embedded/embedded_crypto.h"

#include <gcrypt.h>
#include <stdexcept>

namespace cloud::embedded {

namespace {

// libgcrypt must be told which version its caller was built against before its first use.
void initializeOnce()
{
    // A function-local static runs this once even when threads race; if it throws, the next call
    // tries again.
    static const bool initialized = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            throw std::runtime_error("libgcrypt is older than the one this program was built with");
        // Another user of the library in this process may have finished its initialization
        // already.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)initialized;
}

}  // namespace

QByteArray secureRandomBytes(int size)
{
    initializeOnce();
    QByteArray bytes(size, Qt::Uninitialized);
    gcry_randomize(bytes.data(), size_t(size), GCRY_STRONG_RANDOM);
    return bytes;
}

QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations, int size)
{
    initializeOnce();
    QByteArray out(size, Qt::Uninitialized);
    if (gcry_kdf_derive(secret.constData(), size_t(secret.size()), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.constData(),
                        size_t(salt.size()), static_cast<unsigned long>(iterations), size_t(size), out.data())
        != 0)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

bool equalInConstantTime(const QByteArray& first, const QByteArray& second)
{
    if (first.size() != second.size())
        return false;
    unsigned char difference = 0;
    // Differences accumulate with OR, so a later match cannot clear an earlier mismatch: 0x41
    // against 0x43 leaves bit 0x02 set.
    for (qsizetype i = 0; i < first.size(); ++i)
        difference |= static_cast<unsigned char>(first[i] ^ second[i]);
    return difference == 0;
}

}  // namespace cloud::embedded
