#include "platform/cloud/embedded/embedded_identity_tokens.h"

#include "platform/cloud/embedded/embedded_crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <cmath>

namespace cloud::embedded {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodePart(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(base64url);
}

std::optional<QJsonObject> decodePart(const QByteArray& part)
{
    const auto decoded = QByteArray::fromBase64Encoding(part, base64url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray signature(const QByteArray& signingInput, const QByteArray& key)
{
    return QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256);
}

}  // namespace

QString signToken(const QJsonObject& claims, const QByteArray& key)
{
    const QByteArray signingInput =
        encodePart({{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}})
        + '.' + encodePart(claims);
    return QString::fromLatin1(signingInput + '.' + signature(signingInput, key).toBase64(base64url));
}

std::optional<QJsonObject> verifyToken(const QString& token, const QByteArray& key, qint64 nowSeconds)
{
    const QByteArray bytes = token.toLatin1();
    const QList<QByteArray> parts = bytes.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto given = QByteArray::fromBase64Encoding(parts[2], base64url | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray expected = signature(parts[0] + '.' + parts[1], key);
    if (!given || !equalInConstantTime(given.decoded, expected))
        return std::nullopt;
    const auto header = decodePart(parts[0]);
    const auto claims = decodePart(parts[1]);
    if (!header || !claims || header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return std::nullopt;
    const double expiry = claims->value(QStringLiteral("exp")).toDouble(NAN);
    if (!std::isfinite(expiry) || expiry <= double(nowSeconds))
        return std::nullopt;
    return claims;
}

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString randomToken(int bytes)
{
    return QString::fromLatin1(secureRandomBytes(bytes).toBase64(base64url));
}

}  // namespace cloud::embedded
