#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace cloud::embedded {

// Compact signed tokens in the JWT form (HS256): base64url header, claims and
// HMAC-SHA256 signature joined by dots. Used for identity tokens and, by the local
// service, for room tokens.
QString signToken(const QJsonObject& claims, const QByteArray& key);
// The claims when the signature is right, the header names HS256, and the "exp" claim
// (seconds since the epoch) lies after nowSeconds; else none.
std::optional<QJsonObject> verifyToken(const QString& token, const QByteArray& key, qint64 nowSeconds);

// The SHA-256 digest of the text's UTF-8 bytes, hex-encoded (stored in place of refresh
// tokens and other bearer secrets).
QString sha256Hex(const QString& text);
// A random text of `bytes` secure random bytes, base64url without padding.
QString randomToken(int bytes = 32);

}  // namespace cloud::embedded
