#include "platform/cloud/embedded/embedded_identity_passwords.h"

#include "platform/cloud/embedded/embedded_crypto.h"

#include <QStringList>

namespace cloud::embedded {

namespace {

constexpr int saltSize = 16;
constexpr int hashSize = 32;
const QString scheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return pbkdf2Sha256(password.toUtf8(), salt, iterations, hashSize);
}

}  // namespace

QString hashPassword(const QString& password, int iterations)
{
    const QByteArray salt = secureRandomBytes(saltSize);
    return QStringList{scheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derive(password, salt, iterations).toBase64())}
        .join(u'$');
}

bool verifyPassword(const QString& password, const QString& encodedHash)
{
    const QStringList parts = encodedHash.split(u'$');
    if (parts.size() != 4 || parts[0] != scheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != hashSize)
        return false;
    return equalInConstantTime(derive(password, salt, iterations), expected);
}

}  // namespace cloud::embedded
