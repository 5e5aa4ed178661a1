#include "platform/cloud/network/service_proof.h"

#include "platform/cloud/embedded/embedded_crypto.h"
#include "platform/cloud/embedded/embedded_identity_tokens.h"

#include <QMessageAuthenticationCode>
#include <algorithm>

namespace cloud::service_proof {

namespace {

constexpr int randomBytes = 32;
// base64url of 32 bytes, without padding.
constexpr qsizetype challengeLength = 43;

bool isChallenge(const QString& text)
{
    if (text.size() != challengeLength)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
               || c == u'_';
    });
}

}  // namespace

QString newSecret()
{
    return embedded::randomToken(randomBytes);
}

QString newChallenge()
{
    return embedded::randomToken(randomBytes);
}

QString answer(const QString& secret, const QString& challenge)
{
    if (secret.isEmpty() || !isChallenge(challenge))
        return {};
    // Bound to what it proves, so the secret signs nothing else of use.
    const QByteArray signedText = "mivora service proof\n" + challenge.toLatin1();
    return QString::fromLatin1(QMessageAuthenticationCode::hash(signedText, secret.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool holds(const QString& secret, const QString& challenge, const QString& given)
{
    const QString expected = answer(secret, challenge);
    return !expected.isEmpty() && embedded::equalInConstantTime(expected.toLatin1(), given.toLatin1());
}

}  // namespace cloud::service_proof
